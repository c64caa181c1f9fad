/*
 * Runs a program as a child process, with its standard streams inherited, piped or sent to a file,
 * and makes sure it is reaped. The constructor makes the pipes, spawns the child and keeps only
 * the parent's ends; a failure is stored in the object together with its error number. From then
 * on a positive pid_ means a child not yet reaped, and exited() and stop() set it to -1 once it is
 * gone. The destructor and move assignment stop a running child before they close the descriptors.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace dorrin::testing {

namespace {

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated file that
// had since been given the same number.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard streams, so that placing one end
// on the child's stdin or stdout cannot overwrite the other when ours were closed.
bool makePipe(int fds[2]) {
  // Without close-on-exec the child would also inherit the write end of its own stdin and never
  // see end of file there. The copy that dup2 places on 0 or 1 does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] > 2) continue;
    // Takes the lowest free number from 3 up. With our stdin closed, pipe2 may return 0 and 3; the
    // 0 then moves to 4, say. A failure leaves -1, which the check after the loop catches.
    int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    close(fds[i]);
    fds[i] = moved;
  }
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  int saved = errno;
  closeFd(fds[0]);
  closeFd(fds[1]);
  errno = saved;
  return false;
}

// Only queues actions, which the child carries out in the order they were added; an inherited
// stream needs none.
void redirect(posix_spawn_file_actions_t* actions, const ChildProcess::Stream& stream, int childFd,
              int pipeEnd, int fileFlags) {
  switch (stream.kind) {
    case ChildProcess::Stream::Kind::inherit:
      break;
    case ChildProcess::Stream::Kind::pipe:
      posix_spawn_file_actions_adddup2(actions, pipeEnd, childFd);
      break;
    case ChildProcess::Stream::Kind::file:
      posix_spawn_file_actions_addopen(actions, childFd, stream.path.c_str(), fileFlags, 0644);
      break;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) {
    failure_ = Failure::spawn;
    failureErrno_ = EINVAL;
    return;
  }
  // Starting at -1 lets the error path close all four, whichever pipes were made.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if ((options.input.kind == Stream::Kind::pipe && !makePipe(in)) ||
      (options.output.kind == Stream::Kind::pipe && !makePipe(out))) {
    failure_ = Failure::pipes;
    failureErrno_ = errno;
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) closeFd(*fd);
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  redirect(&actions, options.input, 0, in[0], O_RDONLY);
  redirect(&actions, options.output, 1, out[1], O_WRONLY | O_CREAT | O_APPEND);
  // Has to follow the output's redirection: descriptor 2 copies whatever 1 is at that moment, so
  // queued earlier it would get our own stdout.
  if (options.errorToOutput) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number instead of setting errno, hence result is what gets stored below. A
  // name without a slash is looked up in PATH.
  int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  // The child's ends are the child's alone now.
  closeFd(in[0]);
  // If we kept this write end open, readOutput would never see end of file after the child exits.
  closeFd(out[1]);
  if (result != 0) {
    failure_ = Failure::spawn;
    failureErrno_ = result;
    closeFd(in[1]);
    closeFd(out[0]);
    return;
  }
  pid_ = pid;
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) stop(kDefaultStopLimit);
  release();
}

// The source is left with no child and no descriptors, so its destructor neither stops nor closes
// what has moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      waitStatus_(std::exchange(other.waitStatus_, -1)),
      failure_(std::exchange(other.failure_, Failure::none)),
      failureErrno_(std::exchange(other.failureErrno_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) stop(kDefaultStopLimit);
    release();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    waitStatus_ = std::exchange(other.waitStatus_, -1);
    failure_ = std::exchange(other.failure_, Failure::none);
    failureErrno_ = std::exchange(other.failureErrno_, 0);
  }
  return *this;
}

void ChildProcess::closeInput() { closeFd(input_); }

// Doesn't block. True also covers a child that never started or was already reaped. waitStatus_
// receives the raw status from waitpid, not an exit code.
bool ChildProcess::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;
  // done < 0: no longer ours to reap; never wait on the number again, it may be reused.
  if (done == pid_) waitStatus_ = status;
  pid_ = -1;
  return true;
}

// Closing the input first lets a child that reads to end of file finish by itself; signal 0 sends
// nothing and relies on that. The child is then polled every 10 ms until the limit and killed
// after it, so on return it has been reaped.
void ChildProcess::stop(std::chrono::milliseconds limit, int signal) {
  closeInput();
  // Also keeps kill() from getting 0 or -1, which would signal a whole group of processes.
  if (pid_ <= 0) return;
  if (signal != 0) kill(pid_, signal);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!exited()) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      int status = 0;
      pid_t done;
      do {
        done = waitpid(pid_, &status, 0);
      } while (done < 0 && errno == EINTR);
      if (done == pid_) waitStatus_ = status;
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A pipe may accept only part of the data: if 60 of 100 bytes go through, the next round writes
// the other 40 from offset 60. After false, a first part may already have reached the pipe.
bool ChildProcess::writeInput(std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (input_ < 0) return false;
    ssize_t n = write(input_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the byte count, 0 at end of file, and -1 on timeout, error or when there is no output
// pipe. The deadline is fixed once, so interrupted calls don't extend it.
long ChildProcess::readOutput(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
  if (output_ < 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{output_, POLLIN, 0};
    // A negative timeout would make poll wait forever, so time already overrun becomes 0, a single
    // immediate check.
    int ready = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    ssize_t n = read(output_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

std::string linuxPath(const std::string& path) { return path; }

// Closes descriptors only; callers stop the child first, or it would be left unreaped.
void ChildProcess::release() noexcept {
  closeFd(input_);
  closeFd(output_);
}

}  // namespace dorrin::testing
