// nocase_compare: the comparison behind the "NOCASE" SQL collation, also
// called directly on byte strings outside SQL.
//
// It compares two UTF-8 byte strings code point by code point after case
// folding (lower_codepoint), with SQLite's collation contract: -1 or 1 at
// the first folded code point that differs, else the difference of the byte
// lengths. A string that ends while the other goes on is the smaller; an
// undecodable byte reads as 0 from there on. The order it defines is stored
// in the NOCASE indexes of library files, so it must never change.
//
// It works in place, without allocating. Thread safety: a pure function.
#ifndef HARMOVANTA_CORE2_UTILS_NOCASE_COMPARE_H_
#define HARMOVANTA_CORE2_UTILS_NOCASE_COMPARE_H_

namespace core2 {

// `context` is ignored; it is there for SQLite's collation signature.
int nocase_compare(void* context, int length1, const void* text1, int length2, const void* text2);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_NOCASE_COMPARE_H_
