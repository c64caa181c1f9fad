#include "released_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dorrin {

#if defined(__GLIBC__)
namespace {
// glibc raises its thresholds as large blocks come and go, after which a large body lies in a
// thread's heap, and that heap's free top (tens of megabytes once the body is gone) is kept:
// malloc_trim does not reach the top of a thread's heap. Fixed thresholds instead: a block of
// kLargeBody or more is mapped on its own and unmapped when freed, and a heap whose free top
// reaches that size gives it back at once; smaller blocks stay in the heap for the next body.
const bool kThresholdsFixed = [] {
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBody)) == 1 &&
         mallopt(M_TRIM_THRESHOLD, static_cast<int>(kLargeBody)) == 1;
}();
}  // namespace
#endif

void releaseFreedMemory() {
#if defined(__GLIBC__)
  static_cast<void>(kThresholdsFixed);
  malloc_trim(0);
#endif
}

}  // namespace dorrin
