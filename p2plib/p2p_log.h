/* The library's log: "(<24-character local time>) <LEVEL>: <message>" on
 * standard error, written when the line's level is not above the threshold
 * (p2p_set_log_level; 1 at start).
 *
 * Warnings that hostile input can repeat at will (a datagram of an unknown
 * type, a malformed packet, a refused PONG) go through p2p_log_repeated:
 * the first of a kind is written, the ones that follow are counted, and at
 * most once per P2P_LOG_REPEAT_MS a line says how many there were:
 *
 *   p2p_log_repeated(P2P_LOG_WARNING, "Unknown non-ENet command received!?");
 *   ... "(<time>) WARNING: Unknown non-ENet command received!? ... 4999 more
 *   like this in the last 5 s"
 *
 * Bytes that come from a datagram are shown through p2p_log_escape, ids
 * through p2p_id_escaped; a line written for each datagram received (at
 * any level, DEBUG too) goes through p2p_log_repeated.
 *
 * Threads: any. A sink set for tests receives whole lines instead of
 * standard error; set or clear it while no context runs. */
#ifndef HARMOVANTA_P2PLIB_P2P_LOG_H_
#define HARMOVANTA_P2PLIB_P2P_LOG_H_

#include <stddef.h>

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  /* The shortest time between two lines of one kind of repeated warning. */
  P2P_LOG_REPEAT_MS = 5000,
  /* Room for an escaped 32-byte id: four characters a byte and the 0. */
  P2P_ID_ESCAPED_SIZE = 4 * P2P_ID_SIZE + 1,
};

void p2p_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* p2p_log_level_name(int level);

/* A line that hostile input may repeat. Its kind is `format` (the string's
 * address): when no line of that kind was written within the last
 * P2P_LOG_REPEAT_MS the line is written, else it is counted and, once that
 * time has passed, a line "<this message> ... N more like this in the last
 * M s" stands for the N counted. */
void p2p_log_repeated(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* Writes the count line of every kind whose counted lines are due (`all`:
 * of every kind with counted lines, and every kind starts afresh). The
 * loop's idle timer calls it, and freeing a context with `all`. */
void p2p_log_flush_repeated(int all);

/* Sends every written line (with its newline) to `sink` instead of standard
 * error; NULL restores standard error. */
typedef void (*p2p_log_sink)(int level, const char* line, void* user);
void p2p_set_log_sink(p2p_log_sink sink, void* user);

/* A 32-byte id as the text the feeder and saver callbacks are handed (not
 * for the log, which shows ids through p2p_id_escaped): its bytes up to the
 * first 0, control bytes shown as '?'. `text` holds 33 bytes. Returns
 * `text`. */
char* p2p_id_text(const unsigned char* id, char* text);

/* 1 for a socket call's errno that is no fault: nothing to read or send
 * yet (EAGAIN, EWOULDBLOCK), a call a signal cut short (EINTR), or none. */
int p2p_is_harmless_socket_error(int error);

/* Bytes from outside as log text, through the log's one escaper
 * (utils/log_text_c.h): well-formed printable UTF-8 as it is, a backslash
 * as "\\", every other byte as "\xNN"; cut before the first character
 * (or byte) whose text no longer fits in `size` (which counts the
 * terminating 0). Returns `text`. */
char* p2p_log_escape(const unsigned char* bytes, size_t length, char* text, size_t size);
/* A 32-byte id up to its first 0, escaped as above. */
char* p2p_id_escaped(const unsigned char* id, char text[P2P_ID_ESCAPED_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_LOG_H_ */
