// Stands in for rundll32.exe in the process-start tests: records where it was started from and
// how it reads its own command line (CommandLineToArgvW, as the real rundll32 does), then ends.
// The record goes to the file named by DORRIN_FAKE_RUNDLL32_OUT, one line: the program's path and
// each argument, as hex of their UTF-8 bytes, separated by blanks. Linked statically, because it
// runs with whatever PATH the test gives it.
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

}  // namespace

int main() {
  wchar_t target[32768];
  DWORD n = GetEnvironmentVariableW(L"DORRIN_FAKE_RUNDLL32_OUT", target, 32768);
  if (n == 0 || n >= 32768) return 2;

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
