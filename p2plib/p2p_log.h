/* The library's log: "(<24-character local time>) <LEVEL>: <message>" on
 * standard error, written when the line's level is not above the threshold
 * (p2p_set_log_level; 1 at start).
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

void p2p_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* p2p_log_level_name(int level);

/* Sends every written line (with its newline) to `sink` instead of standard
 * error; NULL restores standard error. */
typedef void (*p2p_log_sink)(int level, const char* line, void* user);
void p2p_set_log_sink(p2p_log_sink sink, void* user);

/* A 32-byte id as log text: its bytes up to the first 0, control bytes
 * shown as '?'. `text` holds 33 bytes. Returns `text`. */
char* p2p_id_text(const unsigned char* id, char* text);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_LOG_H_ */
