// Clang's thread-safety annotations, as macros that vanish under other
// compilers.
//
// A class with shared state names the lock that guards each member
// (GUARDED_BY), the locks each private helper needs held (REQUIRES) or must
// not hold (EXCLUDES), and uses the annotated `mutex` and `mutex_guard` of
// utils/mutex.h. `make thread-check` compiles the annotated code with clang
// and -Werror=thread-safety, so a member read or written without its lock
// fails that check. The annotations change nothing in the generated code.
//
// Thread safety: macros only.
#ifndef HARMOVANTA_CORE2_UTILS_THREAD_ANNOTATIONS_H_
#define HARMOVANTA_CORE2_UTILS_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define HV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a capability), e.g. CAPABILITY("mutex").
#ifndef CAPABILITY
#define CAPABILITY(x) HV_THREAD_ANNOTATION(capability(x))
#endif

// An RAII type that holds a lock for its lifetime.
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY HV_THREAD_ANNOTATION(scoped_lockable)
#endif

// A member read or written only with the lock held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) HV_THREAD_ANNOTATION(guarded_by(x))
#endif

// A pointer whose target is read or written only with the lock held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) HV_THREAD_ANNOTATION(pt_guarded_by(x))
#endif

// Locks that must be taken before (after) this one.
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) HV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) HV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#endif

// A function called with the locks held (exclusively, or shared).
#ifndef REQUIRES
#define REQUIRES(...) HV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) HV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#endif

// A function that takes (lets go of) the locks and returns holding (not
// holding) them.
#ifndef ACQUIRE
#define ACQUIRE(...) HV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) HV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif

// A function that takes the lock when it returns the given value.
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) HV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#endif

// A function called without the locks held (it takes them itself).
#ifndef EXCLUDES
#define EXCLUDES(...) HV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif

// A function that checks, at run time, that the lock is held.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) HV_THREAD_ANNOTATION(assert_capability(x))
#endif

// A function that returns the lock (a getter of a private mutex).
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) HV_THREAD_ANNOTATION(lock_returned(x))
#endif

// A function the analysis leaves out; each use says why in a comment.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS HV_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif

#endif  // HARMOVANTA_CORE2_UTILS_THREAD_ANNOTATIONS_H_
