// Starts a GUI program the ways a Windows user does and reports where its standard error went:
//   console_parent console PROGRAM     from a console (this one's own, made anew), the program
//                                      given no standard handles, as cmd.exe gives a GUI program
//   console_parent redirect PROGRAM F  the same, with standard error the file F (`2> F`)
//   console_parent detached PROGRAM    with no console anywhere, as from the Start menu
// Prints, on the standard output it was started with, the program's exit status on one line and
// then the text that the console shows after the program ended (nothing when there is none).
// Linked statically, as it runs beside a program that brings its own DLLs.
#include <windows.h>

#include <string>
#include <vector>

namespace {

void write(HANDLE out, const std::string& text) {
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The console's screen, each row without its trailing blanks, blank rows left out.
std::string screen() {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return "";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string text;
  if (GetConsoleScreenBufferInfo(console, &info)) {
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      DWORD read = 0;
      if (!ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                       COORD{0, y}, &read))
        break;
      std::wstring line(row.data(), read);
      line.erase(line.find_last_not_of(L' ') + 1);
      if (!line.empty()) text += utf8(line) + "\n";
    }
  }
  CloseHandle(console);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc < 3) {
    write(out, "usage: console_parent console|redirect|detached PROGRAM [FILE]\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  DWORD flags = 0;
  BOOL inherit = FALSE;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (mode == L"detached") {
    FreeConsole();
    flags = DETACHED_PROCESS;
  } else {
    // A console of this process's own, so that the program's parent surely has one.
    FreeConsole();
    if (!AllocConsole()) {
      write(out, "no console\n");
      return 2;
    }
    // None of the console's handles: a GUI program started from a console gets none.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    if (mode == L"redirect") {
      if (argc < 4) return 2;
      SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
      file = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 2;
      startup.hStdError = file;
      inherit = TRUE;
    }
  }

  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                      &startup, &process)) {
    write(out, "start failed\n");
    return 2;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  write(out, std::to_string(status) + "\n" + (mode == L"detached" ? "" : screen()));
  return 0;
}
