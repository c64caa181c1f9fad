#include "released_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dorrin {

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace dorrin
