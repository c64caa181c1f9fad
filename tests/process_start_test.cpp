/*
 * Checks how programs are found on a POSIX PATH and started detached, using real files and real
 * child processes. The signal tests start a helper program that writes its ignored and blocked
 * signals to a file, which the test polls for and parses into sets. The same helper is also
 * started through a plain posix_spawn as a control. Signal dispositions belong to the whole
 * process and the mask to the thread, so the test that changes them puts both back at its end.
 */
#include "process_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace dorrin {
namespace {

namespace fs = std::filesystem;

struct TempTree {
  // The process id keeps test processes running at the same time apart. Two trees alive in one
  // process would share this directory, and the first one destroyed would empty it for the other.
  fs::path root = fs::temp_directory_path() / ("dorrin-path-" + std::to_string(getpid()));
  TempTree() { fs::create_directories(root); }
  ~TempTree() { fs::remove_all(root); }
  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return (root / name).string();
  }
  std::string file(const std::string& path, bool executable = true) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << "#!/bin/sh\n";
    // Replaces the whole mode, so a non-executable file keeps only the owner's read bit.
    fs::permissions(root / path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return (root / path).string();
  }
};

TEST(FindOnPath, FirstExecutableRegularFile) {
  TempTree t;
  const std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
  // Each earlier directory holds a decoy of the right name: a file without execute permission in
  // a, a directory in b. Only c has a real match.
  t.file("a/xdg-open", /*executable=*/false);
  t.dir("b/xdg-open");
  const std::string inC = t.file("c/xdg-open");
  EXPECT_EQ(findOnPath("xdg-open", a + ":" + b + ":" + c).value_or(""), inC);
  EXPECT_FALSE(findOnPath("xdg-open", a + ":" + b).has_value());
  EXPECT_FALSE(findOnPath("xdg-open", "::.:relative").has_value());
}

// A started program's own view of its signals: the numbers it ignores and the ones it blocks.
struct SignalState {
  std::set<int> ignored, blocked;
};

// Polls up to 1000 times, 10 ms apart, so it gives up after about ten seconds. A file that never
// appears then fails to open and gives nullopt.
std::optional<SignalState> waitForSignalState(const fs::path& file) {
  for (int i = 0; i < 1000 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(file);
  if (!in) return std::nullopt;
  SignalState state;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    // A line "ignored: 10 13" puts 10 and 13 into ignored; a line with any other first word goes
    // to blocked.
    std::set<int>& into = kind == "ignored:" ? state.ignored : state.blocked;
    for (int sig; words >> sig;) into.insert(sig);
  }
  return state;
}

// posix_spawn as it was, without resetting anything, for the control below.
bool spawnInheriting(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to argv's own strings, which must stay unchanged until the spawn returns.
  // The array has to end in a null pointer.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Null attributes leave the child with the caller's signal mask and ignored signals, both of
  // which survive exec.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  // Reaps the child, so none is left as a zombie.
  waitpid(pid, &status, 0);
  return true;
}

TEST(StartDetached, ProgramStartsWithDefaultSignalsAndAnEmptyMask) {
  struct Row {
    int sig;
    bool ignore;  // else blocked on the starting thread
  };
  const std::vector<Row> rows = {{SIGPIPE, true},  {SIGUSR2, true},  {SIGHUP, true},
                                 {SIGUSR1, false}, {SIGALRM, false}, {SIGTERM, false}};
  std::vector<std::pair<int, struct sigaction>> saved;
  sigset_t block, oldMask;
  sigemptyset(&block);
  for (const Row& row : rows) {
    if (!row.ignore) {
      sigaddset(&block, row.sig);
      continue;
    }
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(row.sig, &ignore, &old), 0);
    saved.emplace_back(row.sig, old);
  }
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);

  TempTree t;
  struct Starter {
    std::string name;
    std::function<bool(const std::string&, const std::vector<std::string>&)> start;
    bool inherits;
  };
  for (const Starter& starter : std::vector<Starter>{
           {"startDetached", startDetached, false},
           // Shows that the helper does see an inherited state, so the check above can fail.
           {"plain posix_spawn", spawnInheriting, true},
       }) {
    SCOPED_TRACE(starter.name);
    // A file for each starter, so the second round cannot read the first one's state.
    const fs::path file = t.root / (starter.name + ".state");
    ASSERT_TRUE(starter.start(DORRIN_SIGNAL_STATE, {DORRIN_SIGNAL_STATE, file.string()}));
    std::optional<SignalState> state = waitForSignalState(file);
    ASSERT_TRUE(state.has_value()) << "the helper wrote no state";
    for (const Row& row : rows) {
      SCOPED_TRACE("signal " + std::to_string(row.sig));
      // For SIGPIPE, the control must show ignored 1 and blocked 0, while startDetached must show
      // 0 for both.
      EXPECT_EQ(state->ignored.count(row.sig), starter.inherits && row.ignore ? 1u : 0u);
      EXPECT_EQ(state->blocked.count(row.sig), starter.inherits && !row.ignore ? 1u : 0u);
    }
    // Also catches signals outside the rows, such as ones the test process itself inherited as
    // ignored.
    if (!starter.inherits) {
      EXPECT_TRUE(state->ignored.empty());
      EXPECT_TRUE(state->blocked.empty());
    }
  }

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  for (const auto& [sig, old] : saved) sigaction(sig, &old, nullptr);
}

TEST(StartDetached, MissingProgramFails) {
  EXPECT_FALSE(startDetached("/nonexistent/program", {"program"}));
}

// An argument holding a NUL would reach the program cut short: it is not started at all.
TEST(StartDetached, ArgumentWithANulIsNotStarted) {
  TempTree t;
  const fs::path file = t.root / "started.state";
  // Read as a C string, this ends at the NUL and equals the plain path of file.
  const std::string withNul = file.string() + std::string(1, '\0') + "x";
  EXPECT_FALSE(startDetached(DORRIN_SIGNAL_STATE, {DORRIN_SIGNAL_STATE, withNul}));
  // The same start without the NUL's tail does run the program.
  ASSERT_TRUE(startDetached(DORRIN_SIGNAL_STATE, {DORRIN_SIGNAL_STATE, file.string()}));
  EXPECT_TRUE(waitForSignalState(file).has_value());
}

}  // namespace
}  // namespace dorrin
