// Started by tests as a browser opener would be: writes its own signal state to the file named
// by its first argument, as "ignored:" and "blocked:" lines listing signal numbers, and exits.
// The file appears whole (written beside it, then renamed), so a reader never sees half of it.

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sigset_t blocked;
  if (sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) return 1;
  std::string ignored = "ignored:", masked = "blocked:";
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      ignored += " " + std::to_string(sig);
    }
    if (sigismember(&blocked, sig) == 1) masked += " " + std::to_string(sig);
  }
  const std::string target = argv[1], partial = target + ".part";
  {
    std::ofstream out(partial);
    out << ignored << "\n" << masked << "\n";
    if (!out) return 1;
  }
  return std::rename(partial.c_str(), target.c_str()) == 0 ? 0 : 1;
}
