/* log_text_into: the log's one escaper (utils/log_text.h) for C callers,
 * the peer-to-peer library's log: `size` bytes from outside as log text,
 * well-formed printable UTF-8 as it is, a backslash as "\\", every other
 * byte as "\xNN", written into `out` with its terminating 0 and cut before
 * the first character (or byte) whose form no longer fits in `out_size`.
 * Returns `out`.
 *
 * Thread safety: a pure function. */
#ifndef HARMOVANTA_CORE2_UTILS_LOG_TEXT_C_H_
#define HARMOVANTA_CORE2_UTILS_LOG_TEXT_C_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

char* log_text_into(const char* data, size_t size, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_CORE2_UTILS_LOG_TEXT_C_H_ */
