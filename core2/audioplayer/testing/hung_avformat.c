/* A stand-in for a library whose load never ends, for tests: it carries
 * the name of libavformat of the version the player is built against
 * (libavformat.so.<major>), and its constructor waits for ever, as a load
 * held by a file system that stopped answering would. A process whose
 * LD_LIBRARY_PATH names its folder finds it in place of the real one. */
#include <unistd.h>

__attribute__((constructor)) static void hv_hung_avformat(void) {
  for (;;) pause();
}
