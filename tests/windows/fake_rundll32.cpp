// Stands in for rundll32.exe in the tests of the browser start: records where it was started
// from and how it reads its own command line (CommandLineToArgvW, as the real rundll32 does), then
// ends.
// The record is one line: the program's path and each argument, as hex of their UTF-8 bytes,
// separated by blanks. It goes to the file named by DORRIN_FAKE_RUNDLL32_OUT, which it replaces,
// or else is appended to the one named by DORRIN_FAKE_RUNDLL32_LOG, which records every call of a
// test. Linked statically, because it runs with whatever PATH the test gives it.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";  // keeps an empty argument visible
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Appends the line with one write, holding the file for itself meanwhile, so that calls at the
// same time never mix their lines; a reader may see the last line still without its end.
int append(const wchar_t* log, const std::string& line) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() != ERROR_SHARING_VIOLATION) return 5;
      Sleep(10);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size() ? 0 : 6;
}

}  // namespace

int main() {
  wchar_t target[32768];
  DWORD n = GetEnvironmentVariableW(L"DORRIN_FAKE_RUNDLL32_OUT", target, 32768);
  wchar_t log[32768];
  DWORD logLength = n == 0 ? GetEnvironmentVariableW(L"DORRIN_FAKE_RUNDLL32_LOG", log, 32768) : 0;
  if ((n == 0 && logLength == 0) || n >= 32768 || logLength >= 32768) return 2;

  wchar_t self[32768];
  DWORD selfLength = GetModuleFileNameW(nullptr, self, 32768);
  if (selfLength == 0 || selfLength >= 32768) return 3;
  std::string line = hex(utf8(self));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 4;
  for (int i = 0; i < argc; ++i) {
    line += ' ';
    line += hex(utf8(argv[i]));
  }
  LocalFree(argv);
  line += "\n";
  if (n == 0) return append(log, line);

  // Written under another name and renamed, so that the test never reads half a record.
  std::wstring partial = std::wstring(target) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != line.size()) return 6;
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 7;
}
