/*
 * Reads a whole file into memory under a size cap, then runs the caller's callback on a bounded
 * archive over those bytes, throwing at the first check that fails.
 */
#include "utils/archive_file.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>

namespace core2 {

void read_archive_file(const std::string& path, std::uintmax_t max_bytes,
                       const std::function<void(bounded_iarchive&)>& load) {
  boost::system::error_code ec;
  const std::uintmax_t size = boost::filesystem::file_size(path, ec);
  if (ec || size > max_bytes) throw std::runtime_error("unreadable or too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw std::runtime_error("read error");
  // The file may have grown since its size was taken, so the cap is applied again to what was
  // read.
  if (bytes.size() > max_bytes) throw std::runtime_error("too large");
  // The archive keeps a reference to this buffer, which must therefore outlive it.
  std::stringbuf buffer(bytes, std::ios_base::in);
  bounded_iarchive archive(buffer);
  // An archive of another library version is not ours to interpret.
  if (archive.get_library_version() != boost::archive::BOOST_ARCHIVE_VERSION())
    throw std::runtime_error("archive of another library version");
  load(archive);
}

}  // namespace core2
