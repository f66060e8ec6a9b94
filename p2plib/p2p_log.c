#include "p2p_log.h"

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "p2p_timers.h"
#include "utils/log_text_c.h"

enum {
  P2P_LOG_LINE = 2048,
  /* Kinds of repeated lines: one per call site, which are far fewer. */
  P2P_REPEAT_KINDS = 32,
  /* The part of a counted message that its count line shows. */
  P2P_REPEAT_TEXT = 256,
};

static atomic_int log_threshold = P2P_LOG_STATUS;
static p2p_log_sink log_sink;
static void* log_sink_user;

static const char* const level_names[] = {"WARNING", "STATUS", "DEBUG", "TRANSFER"};

/* One kind of repeated line: when its last line was written and what was
 * counted since. */
typedef struct {
  const char* format; /* NULL: a free slot */
  int level;
  uint64_t written_ms;
  unsigned long counted;
  char latest[P2P_REPEAT_TEXT]; /* the last message counted */
} repeat_kind;

/* A count line to write once the lock is released. */
typedef struct {
  int level;
  unsigned long counted;
  uint64_t since_ms;
  char message[P2P_REPEAT_TEXT];
} count_line;

static pthread_mutex_t repeat_lock = PTHREAD_MUTEX_INITIALIZER;
static repeat_kind repeat_kinds[P2P_REPEAT_KINDS];

void p2p_set_log_level(int level) { atomic_store(&log_threshold, level); }

const char* p2p_log_level_name(int level) {
  return level >= 0 && level <= P2P_LOG_TRANSFER ? level_names[level] : "?";
}

void p2p_set_log_sink(p2p_log_sink sink, void* user) {
  log_sink = sink;
  log_sink_user = user;
}

static void write_line(int level, const char* message) {
  char stamp[32];
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
  char line[P2P_LOG_LINE];
  snprintf(line, sizeof line - 1, "(%s) %s: %s", stamp, p2p_log_level_name(level), message);
  strcat(line, "\n");
  if (log_sink != NULL)
    log_sink(level, line, log_sink_user);
  else
    fputs(line, stderr);
}

static void write_count(const count_line* c) {
  char message[P2P_LOG_LINE];
  unsigned long seconds = (unsigned long)((c->since_ms + 999) / 1000);
  snprintf(message, sizeof message, "%s ... %lu more like this in the last %lu s", c->message,
           c->counted, seconds > 0 ? seconds : 1);
  write_line(c->level, message);
}

/* The kind of `format`, taking a free slot for a new one; NULL when every
 * slot is taken. Called under the lock. */
static repeat_kind* kind_of(const char* format) {
  repeat_kind* free_slot = NULL;
  for (int i = 0; i < P2P_REPEAT_KINDS; ++i) {
    if (repeat_kinds[i].format == format) return &repeat_kinds[i];
    if (repeat_kinds[i].format == NULL && free_slot == NULL) free_slot = &repeat_kinds[i];
  }
  return free_slot;
}

static void take_count(repeat_kind* k, uint64_t now, count_line* out) {
  out->level = k->level;
  out->counted = k->counted;
  out->since_ms = now - k->written_ms;
  memcpy(out->message, k->latest, sizeof out->message);
  k->written_ms = now;
  k->counted = 0;
}

/* Writes or counts a line of the kind `format`. */
static void write_repeated(int level, const char* format, const char* message) {
  uint64_t now = p2p_now_ms();
  int plain = 0;
  count_line count = {0};
  pthread_mutex_lock(&repeat_lock);
  repeat_kind* k = kind_of(format);
  if (k == NULL) {
    plain = 1;
  } else if (k->format == NULL) {
    k->format = format;
    k->level = level;
    k->written_ms = now;
    k->counted = 0;
    plain = 1;
  } else {
    /* Counted; once the kind's time has passed it is written, as itself
     * after a quiet while, else in a count line. */
    k->counted++;
    size_t n = strnlen(message, sizeof k->latest - 1);
    memcpy(k->latest, message, n);
    k->latest[n] = 0;
    if (now - k->written_ms >= P2P_LOG_REPEAT_MS) {
      if (k->counted == 1) {
        plain = 1;
        k->counted = 0;
        k->written_ms = now;
      } else {
        take_count(k, now, &count);
      }
    }
  }
  pthread_mutex_unlock(&repeat_lock);
  if (plain)
    write_line(level, message);
  else if (count.counted > 0)
    write_count(&count);
}

/* A line of its own (`repeated` 0) or of the kind `format`. */
static void log_line(int level, int repeated, const char* format, va_list args) {
  if (level > atomic_load(&log_threshold)) return;
  char message[P2P_LOG_LINE];
  vsnprintf(message, sizeof message, format, args);
  if (repeated)
    write_repeated(level, format, message);
  else
    write_line(level, message);
}

void p2p_log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_line(level, 0, format, args);
  va_end(args);
}

void p2p_log_repeated(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_line(level, 1, format, args);
  va_end(args);
}

void p2p_log_flush_repeated(int all) {
  count_line due[P2P_REPEAT_KINDS];
  int n = 0;
  uint64_t now = p2p_now_ms();
  pthread_mutex_lock(&repeat_lock);
  for (int i = 0; i < P2P_REPEAT_KINDS; ++i) {
    repeat_kind* k = &repeat_kinds[i];
    if (k->format == NULL) continue;
    if (k->counted > 0 && (all || now - k->written_ms >= P2P_LOG_REPEAT_MS))
      take_count(k, now, &due[n++]);
    if (all) k->format = NULL;
  }
  pthread_mutex_unlock(&repeat_lock);
  for (int i = 0; i < n; ++i) write_count(&due[i]);
}

char* p2p_id_text(const unsigned char* id, char* text) {
  size_t i = 0;
  for (; i < P2P_ID_SIZE && id[i] != 0; ++i)
    text[i] = (id[i] < 0x20 || id[i] == 0x7f) ? '?' : (char)id[i];
  text[i] = 0;
  return text;
}

int p2p_is_harmless_socket_error(int error) {
  return error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

char* p2p_log_escape(const unsigned char* bytes, size_t length, char* text, size_t size) {
  return log_text_into((const char*)bytes, length, text, size);
}

char* p2p_id_escaped(const unsigned char* id, char text[P2P_ID_ESCAPED_SIZE]) {
  return p2p_log_escape(id, strnlen((const char*)id, P2P_ID_SIZE), text, P2P_ID_ESCAPED_SIZE);
}

void p2p_hole_punch_id_from_text(const char* text, unsigned char id[P2P_ID_SIZE]) {
  memset(id, 0, P2P_ID_SIZE);
  size_t n = text != NULL ? strnlen(text, P2P_ID_SIZE) : 0;
  if (n > 0) memcpy(id, text, n);
}
