#pragma once
// One object per thread, made at the thread's first use and destroyed when the thread ends:
// the reader's parser and the fetches' multi handle that a thread reuses.
//
// Not a thread_local object: MinGW-w64's GCC emulates thread-local storage and frees a thread's
// storage before the destructors of its thread_local objects have run, so that on Windows these
// read and free through memory already handed out again. A POSIX thread key gives its
// destructor the object itself.

#include <pthread.h>

#include <optional>

namespace dorrin {

// The calling thread's T, default-made at its first use on this thread.
template <typename T>
T& perThread() {
  static const std::optional<pthread_key_t> key = [] {
    pthread_key_t made;
    if (pthread_key_create(&made, [](void* object) { delete static_cast<T*>(object); }) != 0) {
      return std::optional<pthread_key_t>();
    }
    return std::optional<pthread_key_t>(made);
  }();
  // Without a key (the system ran out of them) each thread's object is kept for good.
  thread_local T* unkeyed = nullptr;
  T* object = key ? static_cast<T*>(pthread_getspecific(*key)) : unkeyed;
  if (object == nullptr) {
    object = new T();
    if (!key || pthread_setspecific(*key, object) != 0) unkeyed = object;
  }
  return *object;
}

}  // namespace dorrin
