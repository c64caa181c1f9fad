// The tests' own child processes: started or refused cleanly, always reaped, and holding none of
// our pipe ends, so that a child reading its input to the end sees the end when we close ours.

#include "child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace dorrin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> openDescriptors(pid_t pid) {
  std::set<std::string> targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    targets.insert(entry.path().filename().string() + " " + fs::read_symlink(entry, ec).string());
  }
  return targets;
}

std::string pipeName(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return "?";
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

// True when `pid` is no child of ours any more: reaped, not a zombie waiting for us.
bool reaped(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Reads `fd` to its end, giving up after a bound far beyond what a healthy child needs.
std::string readToEnd(int fd, bool& ended) {
  std::string text;
  ended = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return text;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

ChildProcess::Options pipes() {
  ChildProcess::Options options;
  options.input = ChildProcess::Stream::pipe();
  options.output = ChildProcess::Stream::pipe();
  return options;
}

TEST(ChildProcess, AStartThatFailsSaysWhyAndLeavesNoDescriptorBehind) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    ChildProcess::Stream input;
  };
  const Case cases[] = {
      {"missing program", {"dorrin-no-such-program"}, ChildProcess::Stream::pipe()},
      {"missing input file", {"cat"}, ChildProcess::Stream::file("/nonexistent/dorrin/input")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = openDescriptors(getpid());
    ChildProcess::Options options;
    options.input = c.input;
    options.output = ChildProcess::Stream::pipe();
    ChildProcess child(c.argv, options);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(child.failure(), ChildProcess::Failure::spawn);
    EXPECT_EQ(child.failureErrno(), ENOENT);
    EXPECT_EQ(child.input(), -1);
    EXPECT_EQ(child.output(), -1);
    EXPECT_EQ(openDescriptors(getpid()), before);
  }
}

TEST(ChildProcess, ChildrenAreReapedHoweverTheyEnd) {
  // Ends on its own once its input closes: stop waits for it rather than killing it.
  ChildProcess reader({"cat"}, pipes());
  ASSERT_TRUE(reader.started());
  const pid_t readerPid = reader.pid();
  reader.stop(30s);
  EXPECT_TRUE(WIFEXITED(reader.waitStatus()) && WEXITSTATUS(reader.waitStatus()) == 0)
      << reader.waitStatus();
  EXPECT_FALSE(reader.started());
  EXPECT_TRUE(reaped(readerPid));

  // Would never end: killed once the limit has passed.
  ChildProcess sleeper({"sleep", "1000"});
  ASSERT_TRUE(sleeper.started());
  const pid_t sleeperPid = sleeper.pid();
  sleeper.stop(0ms);
  EXPECT_TRUE(WIFSIGNALED(sleeper.waitStatus()) && WTERMSIG(sleeper.waitStatus()) == SIGKILL)
      << sleeper.waitStatus();
  EXPECT_TRUE(reaped(sleeperPid));

  // Ends on the signal it is sent.
  ChildProcess signalled({"sleep", "1000"});
  ASSERT_TRUE(signalled.started());
  const pid_t signalledPid = signalled.pid();
  signalled.stop(30s, SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(signalled.waitStatus()) && WTERMSIG(signalled.waitStatus()) == SIGTERM)
      << signalled.waitStatus();
  EXPECT_TRUE(reaped(signalledPid));

  // Replaced or destroyed while running, or after ending on its own unobserved.
  pid_t replacedPid = -1, destroyedPid = -1, endedPid = -1;
  {
    ChildProcess child({"cat"}, pipes());
    replacedPid = child.pid();
    child = ChildProcess({"cat"}, pipes());
    EXPECT_TRUE(reaped(replacedPid));
    destroyedPid = child.pid();
    ChildProcess ended({"true"});
    endedPid = ended.pid();
  }
  EXPECT_GT(destroyedPid, 0);
  EXPECT_TRUE(reaped(destroyedPid));
  EXPECT_TRUE(reaped(endedPid));
}

TEST(ChildProcess, NoChildHoldsAnotherOnesPipeEnds) {
  ChildProcess first({"cat"}, pipes());
  ChildProcess second({"cat"}, pipes());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  const std::set<std::string> firstPipes = {pipeName(first.input()), pipeName(first.output())};
  for (const auto& descriptor : openDescriptors(second.pid())) {
    EXPECT_FALSE(firstPipes.count(descriptor.substr(descriptor.find(' ') + 1))) << descriptor;
  }

  // While the second runs on, the first sees the end of its input once we close ours.
  ASSERT_EQ(write(first.input(), "hello\n", 6), 6);
  first.closeInput();
  bool ended = false;
  EXPECT_EQ(readToEnd(first.output(), ended), "hello\n");
  EXPECT_TRUE(ended) << "the first child did not see the end of its input";
  EXPECT_FALSE(second.exited());
}

TEST(ChildProcess, OutputToAFileWithErrorsAlongside) {
  const fs::path log = fs::temp_directory_path() / ("dorrin-child-" + std::to_string(getpid()));
  fs::remove(log);
  ChildProcess::Options options;
  options.input = ChildProcess::Stream::file("/dev/null");
  options.output = ChildProcess::Stream::file(log.string());
  options.errorToOutput = true;
  for (int round = 0; round < 2; ++round) {
    ChildProcess child({"sh", "-c", "cat; echo out; echo err >&2"}, options);
    ASSERT_TRUE(child.started());
    child.stop(30s);
    EXPECT_TRUE(WIFEXITED(child.waitStatus()) && WEXITSTATUS(child.waitStatus()) == 0);
  }
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "out\nerr\nout\nerr\n") << "appended, standard error included";
  fs::remove(log);
}

}  // namespace
}  // namespace dorrin::testing
