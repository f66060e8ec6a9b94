// The process-wide diagnostic log.
//
// Two kinds of line, each prefixed by the local time in the 24-character
// ctime form ("Sat Dec 12 08:24:00 2026"):
//   write_log        "<time> <message>\n"          on standard output
//   write_error_log  "<time>: ERROR: <message>\n"  on standard error
// Both kinds are silent until switched on (the "--enable-logging" option);
// nothing switches them off again. A disabled writer costs one flag test and
// does not format its message.
//
// By convention a message begins with the class and operation that writes
// it, e.g. write_log("importer::start: %s", path).
//
// Thread safety: every function may be called from any thread. Each line is
// formatted completely first and then written with a single call, so lines
// of different threads never interleave.
#ifndef HARMOVANTA_CORE2_UTILS_LOG_H_
#define HARMOVANTA_CORE2_UTILS_LOG_H_

#include <cstddef>
#include <ctime>

namespace core2 {

void enable_info_log();
void enable_error_log();
bool is_info_log_enabled();
bool is_error_log_enabled();

void write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_error_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Length of the time text of a log line, without its terminating NUL.
constexpr std::size_t kLogTimeLength = 24;

// Writes the local time `t` as the 24 characters of the C library's ctime
// form without its line feed ("Www Mmm dd hh:mm:ss yyyy"), independent of
// the current locale, into `out` (kLogTimeLength + 1 bytes). Thread-safe.
void format_log_time(std::time_t t, char* out);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_LOG_H_
