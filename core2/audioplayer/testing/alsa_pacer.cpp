// alsa_pacer <bytes per second> <out file>: copies its standard input to
// the file at a fixed byte rate. The tests' ALSA file device writes into
// it through a pipe, which turns the untimed null device into one that
// plays in real time; its output may be a pipe too ("/dev/stdout"), and it
// ends when that output fails. A test helper.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: alsa_pacer <bytes per second> <out file>\n");
    return 2;
  }
  const long long rate = std::atoll(argv[1]);
  if (rate <= 0) return 2;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  // Reads in slices of 5 ms, so the device sees a steady drain.
  std::vector<char> buffer(static_cast<std::size_t>(rate / 200 > 0 ? rate / 200 : 1));
  const auto begin = std::chrono::steady_clock::now();
  long long consumed = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (n == 0) break;
    // An output that went (a pipe whose reader ended) ends the copy, even
    // where the signal of such a write is ignored.
    if (std::fwrite(buffer.data(), 1, n, out) != n || std::fflush(out) != 0) break;
    consumed += static_cast<long long>(n);
    std::this_thread::sleep_until(begin + std::chrono::microseconds(consumed * 1000000 / rate));
  }
  std::fclose(out);
  return 0;
}
