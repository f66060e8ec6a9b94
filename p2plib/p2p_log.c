#include "p2p_log.h"

#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static atomic_int log_threshold = P2P_LOG_STATUS;
static p2p_log_sink log_sink;
static void* log_sink_user;

static const char* const level_names[] = {"WARNING", "STATUS", "DEBUG", "TRANSFER"};

void p2p_set_log_level(int level) { atomic_store(&log_threshold, level); }

const char* p2p_log_level_name(int level) {
  return level >= 0 && level <= P2P_LOG_TRANSFER ? level_names[level] : "?";
}

void p2p_set_log_sink(p2p_log_sink sink, void* user) {
  log_sink = sink;
  log_sink_user = user;
}

void p2p_log(int level, const char* format, ...) {
  if (level > atomic_load(&log_threshold)) return;
  char stamp[32];
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
  char line[2048];
  int head = snprintf(line, sizeof line, "(%s) %s: ", stamp, p2p_log_level_name(level));
  va_list args;
  va_start(args, format);
  vsnprintf(line + head, sizeof line - (size_t)head - 1, format, args);
  va_end(args);
  strcat(line, "\n");
  if (log_sink != NULL)
    log_sink(level, line, log_sink_user);
  else
    fputs(line, stderr);
}

char* p2p_id_text(const unsigned char* id, char* text) {
  size_t i = 0;
  for (; i < P2P_ID_SIZE && id[i] != 0; ++i)
    text[i] = (id[i] < 0x20 || id[i] == 0x7f) ? '?' : (char)id[i];
  text[i] = 0;
  return text;
}

void p2p_hole_punch_id_from_text(const char* text, unsigned char id[P2P_ID_SIZE]) {
  memset(id, 0, P2P_ID_SIZE);
  size_t n = text != NULL ? strnlen(text, P2P_ID_SIZE) : 0;
  if (n > 0) memcpy(id, text, n);
}
