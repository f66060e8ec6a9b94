/*
 * Divides durations by one process-wide divisor, clamped to 1 so the division stays defined.
 */
#include "animation_timing.h"

#include <algorithm>

namespace {
int g_divisor = 1;
}  // namespace

void setAnimationDivisor(int divisor) { g_divisor = std::max(1, divisor); }

int animationDivisor() { return g_divisor; }

int scaledAnimationDuration(int ms) { return std::max(1, ms / g_divisor); }
