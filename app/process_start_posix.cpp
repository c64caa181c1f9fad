#include "process_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace dorrin {

namespace fs = std::filesystem;

std::optional<std::string> findOnPath(std::string_view name, std::string_view pathVar) {
  for (std::string_view dir : splitAt(pathVar, ':')) {
    if (!searchable(dir)) continue;
    std::string candidate = (fs::path(dir) / name).string();
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

bool startDetached(const std::string& program, const std::vector<std::string>& argv) {
  // An argument goes to the program as a C string, which a NUL would end early.
  const auto holdsNul = [](const std::string& text) {
    return text.find('\0') != std::string::npos;
  };
  if (holdsNul(program) || std::any_of(argv.begin(), argv.end(), holdsNul)) return false;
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
  const char* path = std::getenv("PATH");
  auto program = findOnPath("xdg-open", path ? path : "");
  return program && startDetached(*program, {"xdg-open", link});
}

}  // namespace dorrin
