// core2::testing::temp_dir: a fresh folder for one test, removed with its
// contents when the object goes away. For tests only.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_TEMP_DIR_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_TEMP_DIR_H_

#include <string>

#include <boost/filesystem.hpp>

namespace core2 {
namespace testing {

class temp_dir {
 public:
  temp_dir()
      : _path(boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("harmovanta-test-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(_path);
  }
  ~temp_dir() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(_path, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const boost::filesystem::path& path() const { return _path; }
  // A file name inside the folder, as UTF-8 text.
  std::string file(const std::string& name) const { return (_path / name).string(); }

 private:
  boost::filesystem::path _path;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_TEMP_DIR_H_
