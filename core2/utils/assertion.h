// HV_ASSERT: the one assertion macro of the code base.
//
// Assertions guard internal invariants (programming errors, never user
// input) and stay active in every build type, NDEBUG or not. A failed
// assertion writes
//
//   Assertion failed: <expression text>, file <file>, line <line>
//
// to standard error and aborts the process. For a failure that has no
// expression of its own, write the text as `HV_ASSERT(false && "text")`.
//
// Usable from any thread and from C++ only.
#ifndef HARMOVANTA_CORE2_UTILS_ASSERTION_H_
#define HARMOVANTA_CORE2_UTILS_ASSERTION_H_

namespace core2 {

[[noreturn]] void assertion_failed(const char* expression, const char* file, int line);

}  // namespace core2

#define HV_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::core2::assertion_failed(#expr, __FILE__, __LINE__))

#endif  // HARMOVANTA_CORE2_UTILS_ASSERTION_H_
