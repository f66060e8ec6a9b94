/*
 * Writes diagnostic lines to standard output or standard error, each stream behind its own flag
 * that starts off. A writer tests its flag, then hands its arguments to write_line, which puts the
 * local time and a prefix before the message. The flags are the state the threads share here; the
 * line itself is built in local storage.
 */
#include "utils/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace core2 {
namespace {

// Relaxed order is enough because the flags publish no other data; a thread may just notice the
// switch slightly late.
std::atomic<bool> g_info_log_enabled{false};
std::atomic<bool> g_error_log_enabled{false};

// Formats "<time><prefix><message>\n" and writes it to `stream` in one call:
// stdio locks the stream for the duration of one fwrite, so a whole line
// leaves at once even when several threads log together.
void write_line(std::FILE* stream, const char* prefix, const char* format, std::va_list args) {
  char time_text[kLogTimeLength + 1];
  format_log_time(std::time(nullptr), time_text);

  char buffer[512];
  int head = std::snprintf(buffer, sizeof buffer, "%s%s", time_text, prefix);
  if (head < 0) return;

  // vsnprintf uses up the list it is given, so the first pass works on a copy and leaves args
  // fresh for the second.
  std::va_list measure;
  va_copy(measure, args);
  int body = std::vsnprintf(buffer + head, sizeof buffer - head, format, measure);
  va_end(measure);
  if (body < 0) return;

  // The extra byte is the line feed, which takes the place of the terminating NUL. With the prefix
  // " " head is 25, so a body of 485 gives 511 and fits, while 486 gives 512 and takes the string.
  std::size_t total = static_cast<std::size_t>(head) + static_cast<std::size_t>(body) + 1;
  if (total < sizeof buffer) {
    buffer[total - 1] = '\n';
    std::fwrite(buffer, 1, total, stream);
  } else {
    std::string line(total, '\0');
    // The NUL written here lands on line[head], where the message then starts; the message's own
    // NUL gives way to the line feed.
    std::snprintf(&line[0], head + 1, "%s%s", time_text, prefix);
    std::vsnprintf(&line[head], body + 1, format, args);
    line[total - 1] = '\n';
    std::fwrite(line.data(), 1, total, stream);
  }
  std::fflush(stream);
}

}  // namespace

void enable_info_log() { g_info_log_enabled.store(true, std::memory_order_relaxed); }
void enable_error_log() { g_error_log_enabled.store(true, std::memory_order_relaxed); }
bool is_info_log_enabled() { return g_info_log_enabled.load(std::memory_order_relaxed); }
bool is_error_log_enabled() { return g_error_log_enabled.load(std::memory_order_relaxed); }

void write_log(const char* format, ...) {
  if (!g_info_log_enabled.load(std::memory_order_relaxed)) return;
  std::va_list args;
  va_start(args, format);
  write_line(stdout, " ", format, args);
  va_end(args);
}

void write_error_log(const char* format, ...) {
  if (!g_error_log_enabled.load(std::memory_order_relaxed)) return;
  std::va_list args;
  va_start(args, format);
  write_line(stderr, ": ERROR: ", format, args);
  va_end(args);
}

void format_log_time(std::time_t t, char* out) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm_local{};
  if (localtime_r(&t, &tm_local) == nullptr) {
    std::memcpy(out, "??? ??? ?? ??:??:?? ????", kLogTimeLength + 1);
    return;
  }
  // The ctime layout: "%.3s %.3s%3d %.2d:%.2d:%.2d %d", cut to 24 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm_local.tm_wday % 7],
                kMonths[tm_local.tm_mon % 12], tm_local.tm_mday, tm_local.tm_hour, tm_local.tm_min,
                tm_local.tm_sec, tm_local.tm_year + 1900);
  // A five-digit year makes 25 characters; the cut keeps the copy and its NUL within the caller's
  // buffer.
  std::size_t length = std::strlen(text);
  if (length > kLogTimeLength) length = kLogTimeLength;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace core2
