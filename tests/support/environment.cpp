/*
 * Reads, sets and removes environment variables, keeping an unset variable apart from an empty
 * one. The Windows branch converts UTF-8 to UTF-16 on the way in and back on the way out; the
 * other branch passes the bytes through unchanged.
 */
#include "environment.h"

#ifdef _WIN32
#include <windows.h>

#include "process_start.h"
#else
#include <cstdlib>
#endif

namespace dorrin::testing {

#ifdef _WIN32

namespace {

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // This first call only measures. The length is passed explicitly, so n counts no terminator.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> environmentValue(const std::string& name) {
  const std::wstring key = widenUtf8(name);
  std::wstring value(256, L'\0');
  // A successful read need not reset the last error, and a stale "not found" would make an empty
  // value look unset.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
  // A buffer that is too small yields the needed size with the terminator, a fitting one the
  // length without it: 300 characters give 301 first, then 300.
  if (n > value.size()) {
    value.resize(n);
    n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
  }
  // An empty value reads as 0 too, without the error.
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(n);
  return narrow(value);
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(widenUtf8(name).c_str(), value ? widenUtf8(*value).c_str() : nullptr);
}

#else

std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

#endif

}  // namespace dorrin::testing
