// core2::testing::process_read_bytes: the bytes this process has read
// through read-like system calls so far ("rchar" of /proc/self/io), for a
// test that bounds what some work may read of a file, whichever code reads
// it. For tests only.
//
//   const std::int64_t before = testing::process_read_bytes();
//   ...;
//   EXPECT_LT(testing::process_read_bytes() - before, bound);
//
// Threads: may be called from any thread; it counts every thread's reads.
#ifndef HARMOVANTA_CORE2_UTILS_TESTING_READ_BYTES_H_
#define HARMOVANTA_CORE2_UTILS_TESTING_READ_BYTES_H_

#include <cstdint>
#include <fstream>
#include <string>

namespace core2 {
namespace testing {

// -1 when the kernel does not tell.
inline std::int64_t process_read_bytes() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_TESTING_READ_BYTES_H_
