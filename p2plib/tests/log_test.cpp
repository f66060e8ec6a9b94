// The library's log: bytes from outside escaped, and warnings that hostile
// input repeats counted rather than written one by one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <string>

#include "p2p_log.h"
#include "p2p_test_support.h"

namespace {

using namespace p2p_test;

TEST(P2pLog, BytesFromOutsideAreEscaped) {
  const struct {
    const char* what;
    std::string bytes;
    size_t size;
    std::string text;
  } table[] = {
      {"printable", "song-1.mp3", 64, "song-1.mp3"},
      {"control bytes", std::string("a\n\r\x1b[2J\x7f", 8), 64, "a\\x0a\\x0d\\x1b[2J\\x7f"},
      {"a backslash", "a\\x0a", 64, "a\\\\x0a"},
      {"a character and a zero byte", std::string("\xc3\xa9\0z", 4), 64, "\xc3\xa9\\x00z"},
      {"high bytes of no character", "\xc3z\x80\xfe", 64, "\\xc3z\\x80\\xfe"},
      {"C1 controls and a direction override", "\xc2\x9b\xe2\x80\xae", 64,
       "\\xc2\\x9b\\xe2\\x80\\xae"},
      {"cut before a whole character", "ab\xc3\xa9", 4, "ab"},
      {"cut at a whole byte's text", "ab\xff", 6, "ab"},
      {"room for the byte", "ab\xff", 7, "ab\\xff"},
      {"no room at all", "ab", 1, ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    std::string text(row.size, '#');
    p2p_log_escape(bytes(row.bytes), row.bytes.size(), &text[0], row.size);
    EXPECT_EQ(std::string(text.c_str()), row.text);
  }
  char id[P2P_ID_ESCAPED_SIZE];
  EXPECT_STREQ(p2p_id_escaped(bytes(id32("peer\t7")), id), "peer\\x097");
  std::string every_byte_escaped;
  for (int i = 0; i < P2P_ID_SIZE; ++i) every_byte_escaped += "\\xff";
  EXPECT_EQ(p2p_id_escaped(bytes(std::string(P2P_ID_SIZE, '\xff')), id), every_byte_escaped);
}

// Lines of one kind: the first is written, the others are counted, and a
// line says how many at most once per P2P_LOG_REPEAT_MS, or when the
// library is told to (a context's release); each kind keeps its own count.
TEST(P2pLog, RepeatedWarningsAreCountedPerKind) {
  log_catcher log;
  p2p_set_log_level(P2P_LOG_STATUS);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    p2p_log_repeated(P2P_LOG_WARNING, "Odd datagram %d", i);
    if (i % 10 == 0) p2p_log_repeated(P2P_LOG_WARNING, "Other datagram %d", i);
  }
  p2p_log_repeated(P2P_LOG_DEBUG, "Above the threshold %d", 1);
  p2p_log_flush_repeated(1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[0].find(") WARNING: Odd datagram 0\n"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(") WARNING: Other datagram 0\n"), std::string::npos) << lines[1];
  EXPECT_EQ(warnings_told(lines, "Odd datagram"), 1000u);
  EXPECT_EQ(warnings_told(lines, "Other datagram"), 100u);
  const size_t bound = 2 + static_cast<size_t>(seconds * 1000 / P2P_LOG_REPEAT_MS);
  EXPECT_LE(log.count("Odd datagram"), bound);
  EXPECT_LE(log.count("Other datagram"), bound);
  EXPECT_EQ(log.count("Above the threshold"), 0u);
  EXPECT_EQ(log.count("Odd datagram 999 ... "), 1u);  // the latest shows in the count
  // Afresh after the flush: the next one is written as itself.
  p2p_log_repeated(P2P_LOG_WARNING, "Odd datagram %d", 1000);
  EXPECT_EQ(log.count("WARNING: Odd datagram 1000\n"), 1u);
}

// What a failed service call's errno makes of its line: a socket with
// nothing to read or send yet, or a call a signal cut short, is no fault
// and no warning; a refused datagram or any other error is.
TEST(P2pLog, OnlyRealSocketErrorsAreFaults) {
  const struct {
    int error;
    bool harmless;
  } table[] = {
      {0, true},        {EAGAIN, true},        {EWOULDBLOCK, true},
      {EINTR, true},    {ECONNREFUSED, false}, {EMSGSIZE, false},
      {ENOBUFS, false}, {EBADF, false},
  };
  for (const auto& row : table)
    EXPECT_EQ(p2p_is_harmless_socket_error(row.error) != 0, row.harmless) << strerror(row.error);
}

}  // namespace
