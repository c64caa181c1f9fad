#pragma once
// Handing memory freed after a large body back to the system.

#include <cstddef>

namespace dorrin {

// A body this large or larger hands its memory back once it is freed. Smaller ones leave it to
// the allocator, which reuses it for the next body: on some machines fresh memory costs a page
// fault for every page touched, which would make a pass over thousands of stores many times
// slower. With glibc, from start-up on, a block this large is mapped on its own and a heap's free
// top this large is given back at once.
inline constexpr std::size_t kLargeBody = std::size_t{8} << 20;

// Gives the memory that the heap keeps free for reuse back to the system (glibc keeps up to tens
// of megabytes of it per thread's arena for good); elsewhere nothing.
void releaseFreedMemory();

}  // namespace dorrin
