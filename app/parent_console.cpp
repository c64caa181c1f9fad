#include "parent_console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dorrin {

std::FILE* attachParentConsole() {
#ifdef _WIN32
  const HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
  if (current != nullptr && current != INVALID_HANDLE_VALUE &&
      GetFileType(current) != FILE_TYPE_UNKNOWN)
    return stderr;
  // Fails when the parent has no console (started from the Start menu or Explorer). Access
  // denied means attached already: Wine attaches a GUI program to its parent's console itself.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return stderr;
  if (std::freopen("CONOUT$", "w", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, console);
    return stderr;
  }
  // Wine's C runtime reopens no stream that it opened on no file at start-up; the log lines then
  // get a stream of their own on the console.
  if (std::FILE* console = std::fopen("CONOUT$", "w")) {
    std::setvbuf(console, nullptr, _IONBF, 0);
    return console;
  }
#endif
  return stderr;
}

}  // namespace dorrin
