#pragma once
// The program's memory policy: how memory that a large body took goes back to the system.

#include <cstddef>

namespace dorrin {

// A body this large or larger hands its memory back once it is freed. Smaller ones leave it to
// the allocator, which reuses it for the next body: on some machines fresh memory costs a page
// fault for every page touched, which would make a pass over thousands of stores many times
// slower.
inline constexpr std::size_t kLargeBody = std::size_t{8} << 20;

// Sets the allocator's thresholds for the whole process; called once where the program starts,
// before any other thread. With glibc, a block of kLargeBody or more is then mapped on its own
// and unmapped when freed, and a heap whose free top reaches that size gives it back at once;
// smaller blocks stay in the heap for the next body. Elsewhere nothing.
void setMemoryPolicy();

// Gives the memory that the heaps keep free for reuse back to the system (glibc keeps up to tens
// of megabytes of it per thread's heap for good); elsewhere nothing. The program calls it in one
// place: when the reading of a large body ends (json::Document). A large body that is never read
// (one cut off, or over the bound) needs no call: past its first megabyte, the fetch keeps it in
// blocks of kLargeBody, which are mapped on their own.
void releaseFreedMemory();

}  // namespace dorrin
