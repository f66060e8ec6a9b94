/* A wrong clock for a device process, from outside: loaded with LD_PRELOAD,
 * it moves the time of day that the process reads (time, gettimeofday and
 * clock_gettime's real-time clocks), as a laptop whose clock or time zone
 * is wrong would read it. The shift is HARMOVANTA_CLOCK_SHIFT_S seconds,
 * or, with HARMOVANTA_CLOCK_SHIFT_FILE, the number of seconds that file
 * holds now (a 64-bit integer in the machine's byte order at its start,
 * read through a shared mapping at every call), so that a test can set the
 * clock right or step it while the process runs. The other clocks
 * (monotonic, boot time, process time) are left as they are. With
 * HARMOVANTA_BOOT_ID, the kernel's boot id that the process reads
 * (/proc/sys/kernel/random/boot_id, through fopen) is that text: a run
 * after a reboot, as far as the process can tell. For the tests that run
 * devices as separate processes only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long long shift_seconds;
static const volatile int64_t* shift_file;
static int (*real_clock_gettime)(clockid_t, struct timespec*);
static int (*real_gettimeofday)(struct timeval*, void*);

__attribute__((constructor)) static void clock_shift_init(void) {
  const char* text = getenv("HARMOVANTA_CLOCK_SHIFT_S");
  shift_seconds = text != NULL ? strtoll(text, NULL, 10) : 0;
  real_clock_gettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  real_gettimeofday = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
  const char* path = getenv("HARMOVANTA_CLOCK_SHIFT_FILE");
  if (path != NULL && shift_file == NULL) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      void* mapped = mmap(NULL, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
      close(fd);
      if (mapped != MAP_FAILED) shift_file = (const volatile int64_t*)mapped;
    }
  }
}

static long long shift(void) { return shift_file != NULL ? (long long)*shift_file : shift_seconds; }

static int is_time_of_day(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

int clock_gettime(clockid_t id, struct timespec* out) {
  if (real_clock_gettime == NULL) clock_shift_init();
  const int result = real_clock_gettime(id, out);
  if (result == 0 && out != NULL && is_time_of_day(id)) out->tv_sec += shift();
  return result;
}

int gettimeofday(struct timeval* out, void* zone) {
  if (real_gettimeofday == NULL) clock_shift_init();
  const int result = real_gettimeofday(out, zone);
  if (result == 0 && out != NULL) out->tv_sec += shift();
  return result;
}

time_t time(time_t* out) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return (time_t)-1;
  if (out != NULL) *out = now.tv_sec;
  return now.tv_sec;
}

static const char kBootIdPath[] = "/proc/sys/kernel/random/boot_id";

/* The stand-in boot id for `path`, or NULL to open it for real. */
static FILE* stand_in_boot_id(const char* path) {
  const char* boot = getenv("HARMOVANTA_BOOT_ID");
  if (boot == NULL || path == NULL || strcmp(path, kBootIdPath) != 0) return NULL;
  return fmemopen((void*)boot, strlen(boot), "r");
}

FILE* fopen(const char* path, const char* mode) {
  static FILE* (*real_fopen)(const char*, const char*);
  FILE* stand_in = stand_in_boot_id(path);
  if (stand_in != NULL) return stand_in;
  if (real_fopen == NULL)
    real_fopen = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*real_fopen64)(const char*, const char*);
  FILE* stand_in = stand_in_boot_id(path);
  if (stand_in != NULL) return stand_in;
  if (real_fopen64 == NULL)
    real_fopen64 = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  return real_fopen64(path, mode);
}
