/*
 * Returns the constant that upper() adds 1 to.
 */
#include "lower/lower.h"
int lower(void) { return 1; }
