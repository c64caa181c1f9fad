/*
 * Runs a Python HTTPS server as a child process and controls it with one-line commands over pipes.
 * The constructor waits for the child's "ready" line, which fills the ports that the origin
 * methods look up. Later operations send a line through command() and take the answer through
 * readLine(), which keeps surplus bytes for its next call. The mutex is held over a command and
 * its whole reply, so threads cannot take each other's lines. The optional nghttpd has no such
 * channel: its requests are parsed from its log and appended to the Python ones.
 */
#include "test_server.h"

#ifdef _WIN32
// winsock2.h must come before windows.h, which gtest.h may bring.
#include <process.h>
#include <winsock2.h>
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dorrin::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Generous: sanitizer builds and a busy machine slow the Python start and openssl down.
constexpr auto kTimeout = std::chrono::seconds(90);

bool equalsCaseless(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which a plain char of 0x80 or
    // above can be, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Builds the object on one line, since a newline ends a command. Headers become an array of pairs,
// not an object, so their order and repeated names survive: a single header A with value b gives
// [["A","b"]].
std::string responseJson(const Response& r) {
  std::string out = "{\"status\":" + std::to_string(r.status) + ",\"headers\":[";
  for (std::size_t i = 0; i < r.headers.size(); ++i) {
    if (i > 0) out += ',';
    out += '[' + jsonQuote(r.headers[i].first) + ',' + jsonQuote(r.headers[i].second) + ']';
  }
  out += "],\"body\":" + jsonQuote(r.body);
  out += ",\"gzip\":" + std::string(r.gzip ? "true" : "false");
  out += ",\"cut_after\":" + std::to_string(r.cutAfter);
  out += ",\"stall_after_cut\":" + std::string(r.stallAfterCut ? "true" : "false");
  out += ",\"delay_ms\":" + std::to_string(r.delayMs);
  out += ",\"endless\":" + std::string(r.endless ? "true" : "false") + "}";
  return out;
}

// A fresh directory for one instance, which the server can write into: on Windows the server
// runs on the Linux side all the same, and Wine's drive Z: is the Linux root.
std::string makeWorkDir() {
  namespace fs = std::filesystem;
#ifdef _WIN32
  // The process id separates test programs running at once, the serial separates instances within
  // one program.
  static std::atomic<int> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = fs::path("Z:/tmp") /
                   ("dorrin-server-" + std::to_string(_getpid()) + "-" + std::to_string(serial++));
    std::error_code ec;
    // create_directory returns false for a directory that already exists, so a leftover of the
    // same name leads to the next serial instead of being shared.
    if (fs::create_directory(dir, ec)) return dir.generic_string();
  }
  return "";
#else
  // mkdtemp replaces the XXXXXX in place, so base holds the real name once it succeeds.
  std::string base = (fs::temp_directory_path() / "dorrin-server-XXXXXX").string();
  return mkdtemp(base.data()) == nullptr ? "" : base;
#endif
}

#ifdef _WIN32
// A loopback port that nothing listens on now, for a server on the Linux side to take (its
// descriptors cannot be looked at from here).
int freeLoopbackPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  int port = 0;
  // sin_port is still 0 here, which lets the system pick a port; getsockname then tells which one.
  // A failure of either call leaves port at 0, the caller's sign of failure.
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  closesocket(s);
  return port;
}

// Tests for a listener by making a real connection and dropping it at once.
bool accepting(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return ok;
}
#else
// The port a child process listens on, from the socket inodes of its descriptors.
int listeningPort(pid_t pid) {
  namespace fs = std::filesystem;
  std::vector<std::string> inodes;
  std::error_code ec;
  // With an error code passed in, a directory that cannot be opened gives an end iterator: no
  // inodes are collected and the result is 0.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    std::string target = fs::read_symlink(entry.path(), linkError).string();
    if (!linkError && target.rfind("socket:[", 0) == 0) {
      // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 5 are taken
      // from position 8, giving "12345".
      inodes.push_back(target.substr(8, target.size() - 9));
    }
  }
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // column titles
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A") continue;  // LISTEN
    for (const auto& mine : inodes) {
      // The local address is hexadecimal, as in "0100007F:1F90"; the part after the colon, read in
      // base 16, is port 8080.
      if (mine == inode) return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
  }
  // 0 means not listening yet, and startHttp2 asks again until its deadline.
  return 0;
}
#endif

}  // namespace

std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the control character
    // test below; as unsigned they are copied through.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Response Response::ok(std::string body) { return withStatus(200, std::move(body)); }

Response Response::withStatus(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response Response::redirect(std::string location, int status, std::string setCookie) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  if (!setCookie.empty()) r.headers.emplace_back("Set-Cookie", std::move(setCookie));
  return r;
}

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsCaseless(key, name)) return value;
  }
  return "";
}

// Tells an absent header from one with an empty value, for both of which header() returns "".
bool RecordedRequest::hasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (equalsCaseless(header.first, name)) return true;
  }
  return false;
}

TestServer::TestServer() : TestServer(0, "") {}

TestServer::TestServer(int mainPort, const std::string& workDir) {
#ifdef SIGPIPE
  // A write to a server that died must fail, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (workDir.empty()) {
    workDir_ = makeWorkDir();
    if (workDir_.empty()) {
      ADD_FAILURE() << "cannot make a directory for the test server";
      return;
    }
  } else {
    std::error_code ec;
    std::filesystem::create_directories(workDir, ec);
    workDir_ = workDir;
    // Keeps the destructor from deleting a directory that the caller named.
    ownsWorkDir_ = false;
  }

  ChildProcess::Options options;
  options.input = ChildProcess::Stream::pipe();
  options.output = ChildProcess::Stream::pipe();
  server_ = ChildProcess({"python3", std::string(DORRIN_TEST_SUPPORT_DIR) + "/test_server.py",
                          linuxPath(workDir_), std::to_string(mainPort)},
                         options);
  if (server_.failure() == ChildProcess::Failure::pipes) {
    ADD_FAILURE() << "cannot make pipes for the test server";
    return;
  }
  if (server_.failure() == ChildProcess::Failure::relay) {
    ADD_FAILURE() << "no spawner of the Windows tests' service (DORRIN_WINDOWS_SERVICE_DIR), error "
                  << server_.failureErrno();
    return;
  }
  if (!server_.started()) {
    ADD_FAILURE() << "cannot start python3 for the test server";
    return;
  }

  // The line reads like "ready main=40001 roots=NAME": each word after the first is a listener and
  // its port, except roots, a file name relative to the work directory. A timeout or a closed pipe
  // gives "", which fails the check below as well.
  std::string ready = readLine();
  std::istringstream words(ready);
  std::string word;
  words >> word;
  if (word != "ready") {
    ADD_FAILURE() << "test server did not start: '" << ready << "'";
    server_.stop(std::chrono::seconds(3));
    return;
  }
  while (words >> word) {
    auto eq = word.find('=');
    if (word.substr(0, eq) == "roots") {
      rootsFile_ = workDir_ + "/" + word.substr(eq + 1);
    } else {
      ports_[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
    }
  }
}

TestServer::~TestServer() {
  // nghttpd reads /dev/null, so closing its input would tell it nothing; it gets a signal instead.
  // Both servers are stopped before the directory that holds their files is removed.
  http2_.stop(std::chrono::seconds(3), SIGTERM);
  server_.stop(std::chrono::seconds(5));  // end of input stops the server
  if (!workDir_.empty() && ownsWorkDir_) {
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
  }
}

std::string TestServer::tlsOrigin(int port) {
#ifdef _WIN32
  return "https://localhost:" + std::to_string(port);
#else
  return "https://127.0.0.1:" + std::to_string(port);
#endif
}

// at() throws std::out_of_range when the ready line did not name the listener, so the origins need
// a successful start.
std::string TestServer::origin() const { return tlsOrigin(ports_.at("main")); }
std::string TestServer::localhostOrigin() const {
  return "https://localhost:" + std::to_string(ports_.at("main"));
}
std::string TestServer::wrongNameOrigin() const { return tlsOrigin(ports_.at("wrongname")); }
std::string TestServer::untrustedOrigin() const { return tlsOrigin(ports_.at("untrusted")); }
std::string TestServer::expiredOrigin() const { return tlsOrigin(ports_.at("expired")); }
std::string TestServer::plainOrigin() const {
  return "http://127.0.0.1:" + std::to_string(ports_.at("plain"));
}
std::string TestServer::caFile() const { return workDir_ + "/ca.pem"; }
std::string TestServer::rootsFile() const { return rootsFile_; }

FetchOptions TestServer::fetchOptions() const {
  FetchOptions options;
  options.caFile = rootsFile();
  return options;
}

std::string TestServer::readLine() const {
  // One deadline covers the whole line, however many reads it takes.
  auto end = Clock::now() + kTimeout;
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      // Bytes after the newline stay for the next call: with "ok\n3\n" pending, this call returns
      // "ok" and the next one "3" without reading the pipe.
      pending_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return "";
    char buffer[4096];
    long n = server_.readOutput(buffer, sizeof buffer, left);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string TestServer::command(const std::string& line) const {
  // The caller holds mutex_.
  if (!server_.writeInput(line + "\n")) return "";
  // Takes just the first line of the reply. A caller that expects more, such as requests(), reads
  // the rest before it releases the mutex.
  return readLine();
}

void TestServer::setRoute(const std::string& path, const Response& response) {
  std::lock_guard lock(mutex_);
  std::string reply = command("{\"op\":\"route\",\"path\":" + jsonQuote(path) +
                              ",\"response\":" + responseJson(response) + "}");
  // Waiting for this reply is what lets callers rely on the route once the method returns.
  EXPECT_EQ(reply, "ok") << "setting route " << path;
}

void TestServer::clearRoutes() {
  std::lock_guard lock(mutex_);
  EXPECT_EQ(command("{\"op\":\"clear\"}"), "ok");
}

void TestServer::forgetRequests() {
  std::lock_guard lock(mutex_);
  EXPECT_EQ(command("{\"op\":\"forget\"}"), "ok");
  // The Python server's "forget" does not reach nghttpd, whose requests are recorded in this log.
  if (http2_.started()) {
    std::ofstream(workDir_ + "/nghttpd.log", std::ios::trunc);
  }
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> result;
  // The reply is a count, then for each request a tab-separated line, a line with the number of
  // headers, and that many header lines. Each of them must be consumed, or the next command would
  // read a leftover as its answer.
  std::string count = command("{\"op\":\"requests\"}");
  int n = count.empty() ? 0 : std::stoi(count);
  for (int i = 0; i < n; ++i) {
    RecordedRequest request;
    std::istringstream first(readLine());
    std::string resumed, port;
    std::getline(first, request.listener, '\t');
    std::getline(first, request.version, '\t');
    std::getline(first, resumed, '\t');
    std::getline(first, port, '\t');
    // The path comes last and is read to the end of the line, so a tab inside it would not split
    // it.
    std::getline(first, request.path);
    request.tlsResumed = resumed == "1";
    request.clientPort = port.empty() ? 0 : std::stoi(port);
    int headers = std::stoi(readLine());
    for (int h = 0; h < headers; ++h) {
      std::string line = readLine();
      auto tab = line.find('\t');
      request.headers.emplace_back(line.substr(0, tab),
                                   tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    result.push_back(std::move(request));
  }
  // These follow the Python server's requests whatever their times, so the order across the two
  // servers says nothing.
  auto http2 = http2Requests();
  result.insert(result.end(), http2.begin(), http2.end());
  return result;
}

std::vector<RecordedRequest> TestServer::requests(const std::string& path) const {
  std::vector<RecordedRequest> result;
  // The lock is taken inside requests(); taking it here too would lock a non-recursive mutex
  // twice. Moving is fine because the list is this call's own copy.
  for (auto& request : requests()) {
    if (request.path == path) result.push_back(std::move(request));
  }
  return result;
}

std::string TestServer::startHttp2(const std::map<std::string, std::string>& files) {
  std::lock_guard lock(mutex_);
  if (http2_.started() || workDir_.empty()) return "";
  namespace fs = std::filesystem;
  fs::path docs = fs::path(workDir_) / "h2docs";
  for (const auto& [path, body] : files) {
    // relative_path drops the leading slash. Joining docs with "/doc.json" as it stands would
    // discard docs and name a file in the root directory.
    fs::path file = docs / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
  }
  // The loop creates no directory when files is empty, yet nghttpd is still given this path.
  fs::create_directories(docs);

  ChildProcess::Options options;
  options.input = ChildProcess::Stream::file("/dev/null");
  options.output = ChildProcess::Stream::file(linuxPath(workDir_ + "/nghttpd.log"));
  options.errorToOutput = true;
#ifdef _WIN32
  // Here the port must be known beforehand, as the server's descriptors cannot be inspected.
  // Elsewhere nghttpd gets 0, and listeningPort finds out what the system chose.
  const int port = freeLoopbackPort();
  if (port == 0) return "";
#else
  const int port = 0;
#endif
  http2_ = ChildProcess({"/usr/sbin/nghttpd", "-v", "-a", "127.0.0.1", "-d",
                         linuxPath(docs.generic_string()), std::to_string(port),
                         linuxPath(workDir_ + "/server.key"), linuxPath(workDir_ + "/server.pem")},
                        options);
  if (!http2_.started()) return "";
  auto end = Clock::now() + kTimeout;
  while (Clock::now() < end) {
#ifdef _WIN32
    if (accepting(port)) http2Port_ = port;
#else
    http2Port_ = listeningPort(http2_.pid());
#endif
    if (http2Port_ > 0) return tlsOrigin(http2Port_);
    // Ends the wait early if nghttpd has quit, instead of polling until the deadline.
    if (http2_.exited()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// Requests as nghttpd's frame log shows them: "[id=C] [ time] recv (stream_id=S) name: value".
std::vector<RecordedRequest> TestServer::http2Requests() const {
  std::vector<RecordedRequest> result;
  if (!http2_.started()) return result;
  std::map<std::string, std::size_t> byStream;
  std::ifstream log(workDir_ + "/nghttpd.log");
  std::string line;
  while (std::getline(log, line)) {
    auto recv = line.find("] recv (stream_id=");
    if (line.rfind("[id=", 0) != 0 || recv == std::string::npos) continue;
    auto close = line.find(") ", recv);
    if (close == std::string::npos) continue;
    // Stream numbers repeat across connections, so the key joins both: "[id=1] [  0.001] recv
    // (stream_id=13) :path: /a" gives "[id=1] recv (stream_id=13". The time is left out because it
    // can differ between lines of one request.
    std::string key = line.substr(0, line.find(']')) + line.substr(recv, close - recv);
    std::string header = line.substr(close + 2);
    auto colon = header.find(": ", header[0] == ':' ? 1 : 0);
    if (colon == std::string::npos) continue;
    std::string name = header.substr(0, colon), value = header.substr(colon + 2);
    // emplace leaves a known key alone, so later lines of a stream find their first entry. The map
    // stores positions, not references, since growing the vector would invalidate those.
    auto [it, added] = byStream.emplace(key, result.size());
    if (added) {
      result.emplace_back();
      result.back().listener = "http2";
      result.back().version = "HTTP/2";
    }
    RecordedRequest& request = result[it->second];
    if (name == ":path") request.path = value;
    // Names starting with a colon are HTTP/2 pseudo-headers; apart from :path, which fills the
    // path field, they are dropped.
    if (name[0] != ':') request.headers.emplace_back(name, value);
  }
  return result;
}

}  // namespace dorrin::testing
