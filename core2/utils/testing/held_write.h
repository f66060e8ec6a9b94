// core2::testing::held_write: holds the writer of a file in its open until
// the test lets it go. For tests only.
//
// The file's name is made a FIFO: a writer's open blocks until `release`
// opens the other end, which then reads what was written until the writer
// closes and answers it. The end releases a writer still held.
//
//   held_write held(dir.file("state.tmp"));
//   std::thread saving([&] { save(); });   // waits in its open
//   ... check what must not wait for the write ...
//   EXPECT_FALSE(held.release().empty());
//   saving.join();
//
// Thread safety: one test thread makes and releases it.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_HELD_WRITE_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_HELD_WRITE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace core2 {
namespace testing {

class held_write {
 public:
  explicit held_write(std::string path) : _path(std::move(path)) {
    _made = ::mkfifo(_path.c_str(), 0644) == 0;
  }
  ~held_write() { release(); }
  held_write(const held_write&) = delete;
  held_write& operator=(const held_write&) = delete;

  // Whether the FIFO was made.
  bool made() const { return _made; }

  // Lets one writer through (waiting for it to open, if it has not) and
  // answers the bytes it wrote; later calls answer "".
  std::string release() {
    if (!_made || _released) return std::string();
    _released = true;
    const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

 private:
  const std::string _path;
  bool _made = false;
  bool _released = false;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_HELD_WRITE_H_
