#include "memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dorrin {

void setMemoryPolicy() {
#if defined(__GLIBC__)
  // glibc raises its thresholds as large blocks come and go, after which a large body lies in a
  // thread's heap, and that heap's free top (tens of megabytes once the body is gone) is kept:
  // malloc_trim does not reach the top of a thread's heap. Fixed thresholds keep it from that.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBody));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kLargeBody));
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace dorrin
