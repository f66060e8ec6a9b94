/* The byte ranges of a resource received so far: (offset, length) pairs in
 * offset order, neither overlapping nor touching.
 *
 * Threads: none of its own; the owner guards it. */
#ifndef HARMOVANTA_P2PLIB_P2P_RANGES_H_
#define HARMOVANTA_P2PLIB_P2P_RANGES_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t offset;
  uint32_t length;
} p2p_range;

typedef struct {
  p2p_range* items;
  size_t count;
  size_t capacity;
} p2p_ranges;

/* Adds [offset, offset + length): a block that ends or starts where a
 * range touches it joins that range (and a range it bridges to), any other
 * becomes a range of its own in order. Overlaps are joined too. Returns 0,
 * or -1 when memory ran out (the ranges are unchanged). */
int p2p_ranges_add(p2p_ranges* ranges, uint32_t offset, uint32_t length);
/* 1 when one range holds all of [offset, offset + length). */
int p2p_ranges_cover(const p2p_ranges* ranges, uint32_t offset, uint32_t length);
/* Keeps only the first range (none when `keep_first` is 0). */
void p2p_ranges_truncate(p2p_ranges* ranges, int keep_first);
void p2p_ranges_release(p2p_ranges* ranges);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_RANGES_H_ */
