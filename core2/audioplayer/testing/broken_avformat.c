/* A stand-in for a broken FFmpeg installation, for tests: a library that
 * carries the name of libavformat of the version the player is built
 * against (libavformat.so.<major>) but none of its calls, as a damaged or
 * mismatched copy would. A process whose LD_LIBRARY_PATH names its folder
 * finds it in place of the real one. */
int hv_broken_avformat(void) { return 0; }
