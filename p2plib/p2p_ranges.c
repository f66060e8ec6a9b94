/*
 * Keeps received blocks as a sorted array of ranges with gaps between them. Adding a block finds
 * the run of ranges it meets, then either inserts a new entry or folds the run into one. The cover
 * test relies on that merging.
 */
#include "p2p_ranges.h"

#include <stdlib.h>
#include <string.h>

/* Summed in 64 bits, since an offset and a length near the 32-bit limit would wrap. */
static uint64_t end_of(const p2p_range* r) { return (uint64_t)r->offset + r->length; }

int p2p_ranges_add(p2p_ranges* ranges, uint32_t offset, uint32_t length) {
  if (length == 0) return 0;
  uint64_t end = (uint64_t)offset + length;
  /* The first range that reaches the block (ends at or after its start). */
  size_t first = 0;
  while (first < ranges->count && end_of(&ranges->items[first]) < offset) ++first;
  /* One past the last range that the block reaches (starts at or before its end). */
  size_t last = first;
  while (last < ranges->count && ranges->items[last].offset <= end) ++last;

  /* No range meets the block, and first is the index that keeps the order. */
  if (first == last) {
    if (ranges->count == ranges->capacity) {
      size_t capacity = ranges->capacity == 0 ? 8 : ranges->capacity * 2;
      p2p_range* grown = realloc(ranges->items, capacity * sizeof *grown);
      /* A failed realloc leaves the old array valid, and nothing has been changed yet. */
      if (grown == NULL) return -1;
      ranges->items = grown;
      ranges->capacity = capacity;
    }
    memmove(&ranges->items[first + 1], &ranges->items[first],
            (ranges->count - first) * sizeof *ranges->items);
    ranges->items[first].offset = offset;
    ranges->items[first].length = length;
    ++ranges->count;
    return 0;
  }
  /* With [0, 10) and [20, 30), adding offset 10, length 10 gives first 0 and last 2: the result is
     [0, 30) and the count drops by one. */
  uint32_t start = ranges->items[first].offset < offset ? ranges->items[first].offset : offset;
  uint64_t stop = end_of(&ranges->items[last - 1]) > end ? end_of(&ranges->items[last - 1]) : end;
  ranges->items[first].offset = start;
  ranges->items[first].length = (uint32_t)(stop - start);
  memmove(&ranges->items[first + 1], &ranges->items[last],
          (ranges->count - last) * sizeof *ranges->items);
  ranges->count -= last - first - 1;
  return 0;
}

int p2p_ranges_cover(const p2p_ranges* ranges, uint32_t offset, uint32_t length) {
  for (size_t i = 0; i < ranges->count; ++i) {
    const p2p_range* r = &ranges->items[i];
    if (r->offset <= offset && (uint64_t)offset + length <= (uint64_t)r->offset + r->length)
      return 1;
  }
  return 0;
}

void p2p_ranges_truncate(p2p_ranges* ranges, int keep_first) {
  /* The array stays allocated for later additions. */
  if (ranges->count > 0) ranges->count = keep_first ? 1 : 0;
}

void p2p_ranges_release(p2p_ranges* ranges) {
  free(ranges->items);
  ranges->items = NULL;
  ranges->count = ranges->capacity = 0;
}
