// core2::bounded_iarchive: Boost.Serialization's binary input archive over
// a buffer in memory, which refuses a collection whose element count
// exceeds the bytes left in the buffer.
//
// It reads exactly what boost::archive::binary_oarchive writes. A damaged
// or hostile archive can name a count of billions; the standard archive
// would reserve or even fill that much memory before it runs out of input.
// Here every element needs at least one byte, so a larger count throws an
// archive_exception before anything is allocated.
//
// The archive throws on every fault (as every Boost archive does); callers
// catch std::exception.
//
// Threads: one archive belongs to one thread.
#ifndef HARMOVANTA_CORE2_UTILS_BOUNDED_IARCHIVE_H_
#define HARMOVANTA_CORE2_UTILS_BOUNDED_IARCHIVE_H_

#include <cstring>
#include <istream>
#include <sstream>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>

namespace core2 {

class bounded_iarchive
    : public boost::archive::binary_iarchive_impl<bounded_iarchive, std::istream::char_type,
                                                  std::istream::traits_type> {
  using base = boost::archive::binary_iarchive_impl<bounded_iarchive, std::istream::char_type,
                                                    std::istream::traits_type>;

 public:
  // Reads the archive's header from `buffer` (throws when it is not one).
  explicit bounded_iarchive(std::stringbuf& buffer) : base(buffer, 0), _buffer(buffer) { init(0); }

 protected:
  friend class boost::archive::detail::interface_iarchive<bounded_iarchive>;
  friend class boost::archive::basic_binary_iarchive<bounded_iarchive>;
  friend class boost::archive::load_access;

  template <class T>
  void load_override(T& t) {
    base::load_override(t);
  }
  void load_override(boost::serialization::collection_size_type& count) {
    base::load_override(count);
    check_count(count);
  }
  // Texts (the header's signature) carry their length first: look at it
  // before the text is read.
  void load_override(std::string& text) {
    std::size_t length = 0;
    char bytes[sizeof length];
    if (_buffer.sgetn(bytes, sizeof bytes) != static_cast<std::streamsize>(sizeof bytes)) fail();
    _buffer.pubseekoff(-static_cast<std::streamoff>(sizeof bytes), std::ios_base::cur,
                       std::ios_base::in);
    std::memcpy(&length, bytes, sizeof length);
    const std::streamsize left = _buffer.in_avail();
    if (left < static_cast<std::streamsize>(sizeof length) ||
        length > static_cast<std::size_t>(left) - sizeof length)
      fail();
    base::load_override(text);
  }

 private:
  void check_count(std::size_t count) {
    const std::streamsize left = _buffer.in_avail();
    if (left < 0 || count > static_cast<std::size_t>(left)) fail();
  }
  [[noreturn]] static void fail() {
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::input_stream_error, "count larger than the archive"));
  }

  std::stringbuf& _buffer;
};

}  // namespace core2

BOOST_SERIALIZATION_REGISTER_ARCHIVE(core2::bounded_iarchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(core2::bounded_iarchive)

#endif  // HARMOVANTA_CORE2_UTILS_BOUNDED_IARCHIVE_H_
