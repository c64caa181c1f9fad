// The Windows form of the tests' child processes (tests/support/child_process.h). A Windows
// program under Wine cannot start a Linux one with its standard streams connected, so the
// spawner of tests/windows/service.py starts it on the Linux side and relays its streams over
// one loopback connection, in the frames that service.py describes. The spawner kills the child
// when the connection closes, also when this process ends without stopping it.
//
// The connection is found in the run's service directory (DORRIN_WINDOWS_SERVICE_DIR): the line
// "spawner=PORT" of service.txt, and the token of spawner.token.
// winsock2.h must come before windows.h.
#include <winsock2.h>
// After winsock2.h.
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "test_server.h"

namespace dorrin::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintptr_t kNoConnection = ~std::uintptr_t{0};
static_assert(kNoConnection == static_cast<std::uintptr_t>(INVALID_SOCKET));
// The spawner answers a start at once; this bounds a spawner that hangs.
constexpr auto kStartTimeout = std::chrono::seconds(60);

SOCKET socketOf(std::uintptr_t connection) { return static_cast<SOCKET>(connection); }

bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

fs::path serviceDir() {
  std::wstring value(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(L"DORRIN_WINDOWS_SERVICE_DIR", value.data(),
                                    static_cast<DWORD>(value.size()));
  if (n == 0 || n >= value.size()) return {};
  return fs::path(value.substr(0, n));
}

struct Spawner {
  int port = 0;
  std::string token;
};

std::optional<Spawner> findSpawner() {
  const fs::path dir = serviceDir();
  if (dir.empty()) return std::nullopt;
  Spawner spawner;
  std::ifstream ports(dir / "service.txt");
  for (std::string line; std::getline(ports, line);) {
    if (line.rfind("spawner=", 0) == 0) spawner.port = std::atoi(line.c_str() + 8);
  }
  std::ifstream(dir / "spawner.token") >> spawner.token;
  if (spawner.port <= 0 || spawner.token.empty()) return std::nullopt;
  return spawner;
}

std::string streamJson(const ChildProcess::Stream& stream) {
  switch (stream.kind) {
    case ChildProcess::Stream::Kind::pipe:
      return R"({"kind":"pipe"})";
    case ChildProcess::Stream::Kind::file:
      return R"({"kind":"file","path":)" + jsonQuote(stream.path) + "}";
    case ChildProcess::Stream::Kind::inherit:
      break;
  }
  return R"({"kind":"inherit"})";
}

bool sendAll(SOCKET s, std::string_view data) {
  while (!data.empty()) {
    int n = send(s, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits up to `limit` until `s` has something to read (or has ended); false when it has not.
bool readable(SOCKET s, std::chrono::milliseconds limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  const long long ms = std::max<long long>(0, limit.count());
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  return select(0, &set, nullptr, nullptr, &wait) > 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) {
    failure_ = Failure::spawn;
    failureErrno_ = EINVAL;
    return;
  }
  const std::optional<Spawner> spawner = findSpawner();
  if (!winsockReady() || !spawner) {
    failure_ = Failure::relay;
    return;
  }
  // Not inherited by the programs the tests start, so that the spawner sees the connection end
  // with this process.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    failure_ = Failure::relay;
    failureErrno_ = WSAGetLastError();
    return;
  }
  connection_ = static_cast<std::uintptr_t>(s);
  // Commands and their answers are small and go one at a time.
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(spawner->port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failure_ = Failure::relay;
    failureErrno_ = WSAGetLastError();
    release();
    return;
  }

  std::string request = "{\"token\":" + jsonQuote(spawner->token) + ",\"argv\":[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    request += i ? "," : "";
    request += jsonQuote(argv[i]);
  }
  request += "],\"input\":" + streamJson(options.input) +
             ",\"output\":" + streamJson(options.output) +
             ",\"error_to_output\":" + (options.errorToOutput ? "true" : "false") + "}\n";
  if (!sendAll(s, request)) {
    failure_ = Failure::relay;
    failureErrno_ = WSAGetLastError();
    release();
    return;
  }

  // One line back: "started PID" or "failed ERRNO"; frames may follow at once.
  const auto end = Clock::now() + kStartTimeout;
  std::size_t newline;
  while ((newline = received_.find('\n')) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    char buffer[4096];
    int n = left.count() > 0 && readable(s, left) ? recv(s, buffer, sizeof buffer, 0) : -1;
    if (n <= 0) {
      failure_ = Failure::relay;
      release();
      return;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream reply(received_.substr(0, newline));
  received_.erase(0, newline + 1);
  std::string word;
  long number = 0;
  reply >> word >> number;
  if (word != "started" || number <= 0) {
    failure_ = word == "failed" ? Failure::spawn : Failure::relay;
    failureErrno_ = static_cast<int>(number);
    release();
    return;
  }
  pid_ = static_cast<pid_t>(number);
  inputClosed_ = options.input.kind != Stream::Kind::pipe;
  outputPipe_ = options.output.kind == Stream::Kind::pipe;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) stop(kDefaultStopLimit);
  release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      connection_(std::exchange(other.connection_, kNoConnection)),
      received_(std::exchange(other.received_, {})),
      output_(std::exchange(other.output_, {})),
      outputEnded_(std::exchange(other.outputEnded_, false)),
      outputPipe_(std::exchange(other.outputPipe_, false)),
      inputClosed_(std::exchange(other.inputClosed_, false)),
      waitStatus_(std::exchange(other.waitStatus_, -1)),
      failure_(std::exchange(other.failure_, Failure::none)),
      failureErrno_(std::exchange(other.failureErrno_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) stop(kDefaultStopLimit);
    release();
    pid_ = std::exchange(other.pid_, -1);
    connection_ = std::exchange(other.connection_, kNoConnection);
    received_ = std::exchange(other.received_, {});
    output_ = std::exchange(other.output_, {});
    outputEnded_ = std::exchange(other.outputEnded_, false);
    outputPipe_ = std::exchange(other.outputPipe_, false);
    inputClosed_ = std::exchange(other.inputClosed_, false);
    waitStatus_ = std::exchange(other.waitStatus_, -1);
    failure_ = std::exchange(other.failure_, Failure::none);
    failureErrno_ = std::exchange(other.failureErrno_, 0);
  }
  return *this;
}

bool ChildProcess::sendFrame(char kind, std::string_view payload) {
  if (connection_ == kNoConnection) return false;
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string frame = {kind, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)};
  frame.append(payload);
  return sendAll(socketOf(connection_), frame);
}

bool ChildProcess::receive(std::chrono::milliseconds limit) {
  if (connection_ == kNoConnection) return false;
  SOCKET s = socketOf(connection_);
  // Whatever is there now, after waiting for the first of it.
  for (bool first = true; readable(s, first ? limit : std::chrono::milliseconds(0));
       first = false) {
    char buffer[65536];
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // The spawner has gone, and with it the child.
      outputEnded_ = true;
      release();
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  while (received_.size() >= 5) {
    const auto byte = [this](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(received_[i]));
    };
    const std::uint32_t size = byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4);
    if (received_.size() < 5 + std::size_t{size}) break;
    const char kind = received_[0];
    std::string payload = received_.substr(5, size);
    received_.erase(0, 5 + std::size_t{size});
    if (kind == 'o') {
      output_ += payload;
    } else if (kind == 'x') {
      // All output came before it.
      waitStatus_ = std::atoi(payload.c_str());
      outputEnded_ = true;
    }
  }
  return true;
}

void ChildProcess::closeInput() {
  if (!inputClosed_) sendFrame('e', "");
  inputClosed_ = true;
}

bool ChildProcess::exited() {
  if (pid_ <= 0) return true;
  receive(std::chrono::milliseconds(0));
  if (waitStatus_ == -1 && connection_ != kNoConnection) return false;
  pid_ = -1;
  return true;
}

void ChildProcess::stop(std::chrono::milliseconds limit, int signal) {
  closeInput();
  if (pid_ <= 0) return;
  if (signal != 0) sendFrame('k', std::to_string(signal));
  auto waitFor = [this](std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    while (!exited()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      receive(left);
    }
    return true;
  };
  if (waitFor(limit)) return;
  sendFrame('k', "9");  // SIGKILL on the Linux side
  if (waitFor(std::chrono::seconds(10))) return;
  // Closing the connection has the spawner kill it.
  release();
  pid_ = -1;
}

bool ChildProcess::writeInput(std::string_view data) {
  return !inputClosed_ && sendFrame('i', data);
}

long ChildProcess::readOutput(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
  if (!outputPipe_) return -1;
  const auto end = Clock::now() + limit;
  for (;;) {
    if (!output_.empty()) {
      const std::size_t n = std::min(size, output_.size());
      std::copy_n(output_.data(), n, buffer);
      output_.erase(0, n);
      return static_cast<long>(n);
    }
    if (outputEnded_) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || connection_ == kNoConnection) return -1;
    receive(left);
  }
}

void ChildProcess::release() noexcept {
  if (connection_ != kNoConnection) closesocket(socketOf(connection_));
  connection_ = kNoConnection;
}

std::string linuxPath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || std::tolower(static_cast<unsigned char>(path[0])) != 'z')
    return path;
  std::string onLinux = path.substr(2);
  std::replace(onLinux.begin(), onLinux.end(), '\\', '/');
  return onLinux.empty() ? "/" : onLinux;
}

}  // namespace dorrin::testing
