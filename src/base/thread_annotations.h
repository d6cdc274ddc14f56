// Clang's thread-safety annotations, checked by the lint build (-Wthread-safety) and empty for
// other compilers. A member that a mutex guards says so, and so does a function that needs the
// mutex held or takes it:
//
//   base::Mutex mu_;
//   int count_ GUARDED_BY(mu_) = 0;
//   void bumpLocked() REQUIRES(mu_);
//
// base::Mutex and base::MutexLock (base/mutex.h) carry the annotations that make these checks
// work.
#pragma once

#if defined(__clang__)
#define VN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VN_THREAD_ANNOTATION(x)
#endif

// The type is a lock (a capability, in clang's terms).
#define CAPABILITY(name) VN_THREAD_ANNOTATION(capability(name))
// The type holds a lock for its lifetime (base::MutexLock).
#define SCOPED_CAPABILITY VN_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held. (Abseil's internal header, which
// gRPC's headers bring in, defines GUARDED_BY, PT_GUARDED_BY and NO_THREAD_SAFETY_ANALYSIS the
// same way: whichever comes first stands.)
#ifndef GUARDED_BY
#define GUARDED_BY(x) VN_THREAD_ANNOTATION(guarded_by(x))
#endif
// What the pointer member points to is read and written only with the lock held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) VN_THREAD_ANNOTATION(pt_guarded_by(x))
#endif
// The caller must hold the lock.
#define REQUIRES(...) VN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it).
#define EXCLUDES(...) VN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the lock, or releases it.
#define ACQUIRE(...) VN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Tells the analysis that the lock is held here, where it cannot see why.
#define ASSERT_CAPABILITY(x) VN_THREAD_ANNOTATION(assert_capability(x))
// Turns the analysis off for one function; say why beside it.
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS VN_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
