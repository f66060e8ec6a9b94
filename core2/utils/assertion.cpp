/*
 * Reports a failed assertion on stderr, flushed explicitly because abort need not flush open
 * streams.
 */
#include "utils/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace core2 {

void assertion_failed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace core2
