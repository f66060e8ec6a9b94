/*
 * Returns 2, by calling lower() from the other folder.
 */
#include "lower/lower.h"
int upper(void) { return lower() + 1; }
