#pragma once
// Where the log lines go on Windows when the program is started from a console.

#include <cstdio>

namespace dorrin {

// A Windows GUI program has no standard error of its own, so its log lines would reach no one.
// When standard error leads nowhere and the parent process has a console (the program was
// started from a command prompt), attaches to that console and points standard error at it.
// A standard error that is already a file, pipe or console (`dorrin.exe 2> dorrin.log`) is kept;
// without a parent console (the Start menu, Explorer) nothing changes. Opens no window. Called
// once, before any other thread starts.
//
// Gives the stream for the log lines: standard error, or, where the C runtime could not reopen
// standard error on the attached console (Wine's), a stream of its own on that console. On other
// systems it does nothing and gives standard error.
std::FILE* attachParentConsole();

}  // namespace dorrin
