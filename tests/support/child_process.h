#pragma once
// A child process of a test (a Python service, nghttpd ...), started with posix_spawnp and
// reaped by its owner, so that no test leaves a zombie or a stray process behind.
//
//   ChildProcess::Options options;
//   options.input = ChildProcess::Stream::pipe();  // ends when we close it, also when we die
//   ChildProcess child({"python3", "service.py"}, options);
//   if (!child.started()) ...;  // child.failure() tells why
//   write(child.input(), ...);
//   child.stop(std::chrono::seconds(5));  // closes its input, waits, then kills
//
// Our pipe ends are close-on-exec, so no other child inherits them: a child whose input is a pipe
// sees its end as soon as we close our end. Linux only.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace dorrin::testing {

class ChildProcess {
 public:
  // Where one standard stream of the child goes.
  struct Stream {
    enum class Kind { inherit, pipe, file };
    Kind kind = Kind::inherit;
    std::string path;

    // Ours, shared with the child.
    static Stream inherit() { return {}; }
    // A pipe whose other end we hold: input() or output().
    static Stream pipe() { return {Kind::pipe, ""}; }
    // A file: read from for input; for output appended to, made when missing.
    static Stream file(std::string path) { return {Kind::file, std::move(path)}; }
  };
  struct Options {
    Stream input;
    Stream output;
    // The child's standard error goes where its standard output goes.
    bool errorToOutput = false;
  };
  enum class Failure { none, pipes, spawn };

  // Waits this long for the child to end on destruction before it is killed.
  static constexpr std::chrono::milliseconds kDefaultStopLimit{5000};

  // No child.
  ChildProcess() = default;
  // Starts argv[0], looked up on PATH, with the arguments argv. Check started().
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  // With our standard streams.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // stop(kDefaultStopLimit) unless already stopped; then closes our pipe ends.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A child was started and has not been reaped yet (it may have ended on its own).
  bool started() const { return pid_ > 0; }
  // Why the start failed; with the errno of the failing call.
  Failure failure() const { return failure_; }
  int failureErrno() const { return failureErrno_; }
  pid_t pid() const { return pid_; }
  // Our write end of the child's standard input, our read end of its standard output; -1 if none.
  int input() const { return input_; }
  int output() const { return output_; }
  // The child's wait status once it was reaped (see <sys/wait.h>); -1 before.
  int waitStatus() const { return waitStatus_; }

  // Closes our end of the child's standard input, so that it reads its end.
  void closeInput();
  // Reaps the child if it has ended, without waiting; true when it has (or there is none).
  bool exited();
  // Closes its input, sends `signal` unless 0, waits up to `limit` for the child to end, and
  // kills it (SIGKILL) when it does not. Our output end stays open for what is left to read.
  void stop(std::chrono::milliseconds limit, int signal = 0);

 private:
  void release() noexcept;

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int waitStatus_ = -1;
  Failure failure_ = Failure::none;
  int failureErrno_ = 0;
};

}  // namespace dorrin::testing
