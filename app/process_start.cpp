#include "process_start.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
extern char** environ;
#endif

namespace dorrin {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

#ifndef _WIN32
const char* envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
#endif

// Paths travel as UTF-8 text; on Windows a narrow path would be read in the ANSI code page.
fs::path pathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}
std::string utf8FromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Empty and relative PATH entries stand for the current directory, which is never searched.
bool searchable(std::string_view dir) { return !dir.empty() && pathFromUtf8(dir).is_absolute(); }

}  // namespace

std::optional<std::string> findOnPath(std::string_view name, std::string_view pathVar) {
#ifdef _WIN32
  (void)name;
  (void)pathVar;
  return std::nullopt;
#else
  for (std::string_view dir : split(pathVar, ':')) {
    if (!searchable(dir)) continue;
    std::string candidate = (fs::path(dir) / name).string();
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
#endif
}

std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view pathVar,
                                             std::string_view pathExtVar) {
  std::vector<std::string> extensions;
  for (std::string_view ext : split(pathExtVar, ';')) {
    if (!ext.empty()) extensions.push_back(lower(ext));
  }
  if (extensions.empty()) extensions = {".com", ".exe", ".bat", ".cmd"};

  for (std::string_view dir : split(pathVar, ';')) {
    // Windows allows a PATH entry in double quotes.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (!searchable(dir)) continue;
    for (const auto& ext : extensions) {
      fs::path candidate = pathFromUtf8(dir) / pathFromUtf8(std::string(name) + ext);
      std::error_code ec;
      if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) {
        return utf8FromPath(candidate);
      }
    }
  }
  return std::nullopt;
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    const std::string& arg = args[i];
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes in front of a quote are doubled, and the quote itself escaped.
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // Backslashes in front of the closing quote are doubled too.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

#ifdef _WIN32

namespace {
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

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
  std::wstring application = widen(program);
  std::wstring commandLine = widen(windowsCommandLine(argv));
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
  std::string ext = lower(utf8FromPath(pathFromUtf8(*program).extension()));
  if (ext == ".bat" || ext == ".cmd") return false;
  return startDetached(*program, {"rundll32", "url.dll,FileProtocolHandler", link});
}

#else

bool startDetached(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // This process ignores SIGPIPE and its threads may block signals; an opener, and the browser
  // it starts, must begin with the default dispositions and an empty mask all the same.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;
  // Reap the child whenever it ends so that none is left behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool startBrowserProcess(const std::string& link) {
  auto program = findOnPath("xdg-open", envOrEmpty("PATH"));
  return program && startDetached(*program, {"xdg-open", link});
}

#endif

}  // namespace dorrin
