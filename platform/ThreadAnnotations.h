// Clang's thread-safety annotations. Under clang with -Wthread-safety the compiler checks that
// every member marked GUARDED_BY is touched only with its mutex held and that every function
// marked REQUIRES is called with it held; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define TALLIX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TALLIX_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (the annotated Mutex).
#define CAPABILITY(x) TALLIX_THREAD_ANNOTATION(capability(x))
// An object that holds a lock for its life (MutexLock).
#define SCOPED_CAPABILITY TALLIX_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the named mutex is held.
#define GUARDED_BY(x) TALLIX_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is touched only while the named mutex is held.
#define PT_GUARDED_BY(x) TALLIX_THREAD_ANNOTATION(pt_guarded_by(x))
// The mutexes are taken in this order: this one before / after the named ones.
#define ACQUIRED_BEFORE(...) TALLIX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TALLIX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller must hold (REQUIRES) or must not hold (EXCLUDES) the named mutexes.
#define REQUIRES(...) TALLIX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TALLIX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes / releases the named mutex (this object when none is named).
#define ACQUIRE(...) TALLIX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TALLIX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TALLIX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function checks at run time that the mutex is held.
#define ASSERT_CAPABILITY(x) TALLIX_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the named mutex.
#define RETURN_CAPABILITY(x) TALLIX_THREAD_ANNOTATION(lock_returned(x))
// Turns the check off for one function whose locking the analysis cannot follow; each use
// says why in a comment.
#define NO_THREAD_SAFETY_ANALYSIS TALLIX_THREAD_ANNOTATION(no_thread_safety_analysis)
