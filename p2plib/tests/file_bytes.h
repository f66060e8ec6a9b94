// The whole content of a small file (empty when it cannot be read), for
// the streaming tests and benchmark that feed a song through a stream.
#ifndef HARMOVANTA_P2PLIB_TESTS_FILE_BYTES_H_
#define HARMOVANTA_P2PLIB_TESTS_FILE_BYTES_H_

#include <fstream>
#include <iterator>
#include <string>

namespace p2p_test {

inline std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace p2p_test

#endif  // HARMOVANTA_P2PLIB_TESTS_FILE_BYTES_H_
