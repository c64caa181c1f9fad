#include "process_start.h"

#include <windows.h>

namespace dorrin {

namespace fs = std::filesystem;

std::wstring widenUtf8(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

namespace {

// An environment variable as UTF-8: getenv would give it in the ANSI code page, which cannot
// hold every directory name (Chinese ones on a system with another code page, for one).
std::string envUtf8(const wchar_t* name) {
  std::wstring value(256, L'\0');
  DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (n > value.size()) {
    value.resize(n);
    n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  if (n == 0 || n > value.size()) return {};
  return utf8FromPath(fs::path(value.substr(0, n)));
}

}  // namespace

bool startDetached(const std::string& program, const std::vector<std::string>& argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::wstring application = widenUtf8(program);
  std::wstring commandLine = widenUtf8(windowsCommandLine(argv));
  if (!windowsTakesWhole(std::u16string_view(reinterpret_cast<const char16_t*>(commandLine.data()),
                                             commandLine.size()))) {
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

bool startBrowserProcess(const std::string& link) {
  auto program = findOnWindowsPath("rundll32", envUtf8(L"PATH"), envUtf8(L"PATHEXT"));
  if (!program) return false;
  // CreateProcessW runs batch files through cmd.exe, which parses the link by rules of its own;
  // a link from the service must never reach it.
  std::string ext = lowerAscii(utf8FromPath(pathFromUtf8(*program).extension()));
  if (ext == ".bat" || ext == ".cmd") return false;
  return startDetached(*program, {"rundll32", "url.dll,FileProtocolHandler", link});
}

}  // namespace dorrin
