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
// sees its end as soon as we close our end.
//
// On Windows (the tests under Wine) the child is a Linux program all the same: the spawner of
// tests/windows/service.py starts it on the Linux side and relays its standard streams over a
// loopback connection (tests/windows/child_process_windows.cpp), and kills it should we end
// without stopping it. Its arguments and stream paths are handed over as they are, so they are
// Linux paths there: linuxPath() gives the one of a path of ours.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
  // relay: on Windows, no connection to the spawner (or it refused us).
  enum class Failure { none, pipes, spawn, relay };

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
#ifndef _WIN32
  // Our write end of the child's standard input, our read end of its standard output; -1 if none.
  int input() const { return input_; }
  int output() const { return output_; }
#endif
  // The child's wait status once it was reaped (see <sys/wait.h>); -1 before.
  int waitStatus() const { return waitStatus_; }

  // Writes all of `data` to the child's standard input pipe; false when that cannot be done
  // (no pipe, closed, or the child has gone).
  bool writeInput(std::string_view data);
  // Reads from the child's standard output pipe, waiting up to `limit` for something to come:
  // the number of bytes read, 0 at the end of its output, -1 when nothing came in time (or there
  // is no pipe, or reading failed).
  long readOutput(char* buffer, std::size_t size, std::chrono::milliseconds limit);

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
#ifdef _WIN32
  // Takes in what the spawner has sent, waiting up to `limit` for a first frame; false when the
  // connection has ended.
  bool receive(std::chrono::milliseconds limit);
  bool sendFrame(char kind, std::string_view payload);

  std::uintptr_t connection_ = ~std::uintptr_t{0};  // the spawner's socket
  std::string received_;                            // bytes of frames not taken in yet
  std::string output_;                              // the child's output not read yet
  bool outputEnded_ = false;
  bool outputPipe_ = false;
  bool inputClosed_ = false;
#else
  int input_ = -1;
  int output_ = -1;
#endif
  int waitStatus_ = -1;
  Failure failure_ = Failure::none;
  int failureErrno_ = 0;
};

// `path` as the child sees it: unchanged on Linux; on Windows the Linux path of a path on
// Wine's drive Z: (the Linux root), such as "Z:\tmp\x" or "Z:/tmp/x" for "/tmp/x".
std::string linuxPath(const std::string& path);

}  // namespace dorrin::testing
