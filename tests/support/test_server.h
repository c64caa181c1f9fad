#pragma once
// The local HTTPS stand-in for the reservation service (tests/support/test_server.py).
//
// A TestServer starts one Python process on loopback ports chosen by the system, with a
// certificate made for this instance by openssl, and stops it in its destructor. It serves the
// routes set with setRoute (replaceable at any time, from any thread, also while the program
// under test is fetching) and records every request it receives.
//
//   dorrin::testing::TestServer server;
//   server.setRoute("/CN/zh_CN/reserve/A/stores.json", Response::ok(R"({"stores": []})"));
//   auto result = dorrin::fetchDocument(server.origin() + "/CN/zh_CN/reserve/A/stores.json",
//                                       server.fetchOptions());
//   auto seen = server.requests();  // what the client sent
//
// Listeners besides origin(): wrongNameOrigin() presents a certificate for another host name
// (signed by the same CA), untrustedOrigin() a self-signed one, expiredOrigin() an expired one
// signed by the same CA, plainOrigin() is plain HTTP.
// All share the routes and the request log. startHttp2() adds an HTTP/2-only server (nghttpd).
//
// A failure to start is reported as a GoogleTest fatal failure in the constructor; check
// ok() (or use ASSERT_TRUE(server.ok())) before relying on it.
//
// On Windows (under Wine) the servers run on the Linux side, started through the spawner of the
// run's service (see child_process.h); the directory of the certificates lies on drive Z:, so
// that both sides read it, and workDir(), caFile() and rootsFile() are its Windows paths.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "reservation_service.h"

namespace dorrin::testing {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends the body gzip-compressed with "Content-Encoding: gzip".
  bool gzip = false;
  // >= 0: announce the whole length, send only this many bytes of the body, then close.
  long cutAfter = -1;
  // With cutAfter: instead of closing, hold the connection open until the server stops.
  bool stallAfterCut = false;
  // Waits this long before answering at all (a stalled server); cut short when the server stops.
  int delayMs = 0;
  // Sends the body over and over, without a length, until the client goes away (gzip: one
  // endless compressed stream).
  bool endless = false;

  static Response ok(std::string body);
  static Response withStatus(int status, std::string body);
  // A redirect to `location` (absolute or relative), optionally setting a cookie.
  static Response redirect(std::string location, int status = 302, std::string setCookie = "");
};

struct RecordedRequest {
  std::string listener;     // "main", "wrongname", "untrusted", "expired", "plain" or "http2"
  std::string version;      // "HTTP/1.1", or "HTTP/2" for the nghttpd server
  bool tlsResumed = false;  // the TLS session was resumed from an earlier connection
  int clientPort = 0;       // 0 for the nghttpd server
  std::string path;         // as requested, with the query
  std::vector<std::pair<std::string, std::string>> headers;  // in order received

  // The first value of a header, by case-insensitive name; "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class TestServer {
 public:
  // Ports chosen by the system and a fresh temporary directory, removed afterwards.
  TestServer();
  // For a program variant whose origin and CA file are compiled in: the main listener on
  // `mainPort` (0: any) and the certificates in `workDir` (created when missing, kept afterwards;
  // the CA is workDir + "/ca.pem"). The certificates are made anew on every start.
  TestServer(int mainPort, const std::string& workDir);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool ok() const { return server_.started(); }

  // "https://127.0.0.1:PORT" (certificate valid for 127.0.0.1 and localhost). On Windows
  // "https://localhost:PORT", as are all TLS origins there: Schannel's check against a CA file
  // (libcurl's own) matches DNS names only.
  std::string origin() const;
  // "https://localhost:PORT", the same listener.
  std::string localhostOrigin() const;
  std::string wrongNameOrigin() const;
  std::string untrustedOrigin() const;
  std::string expiredOrigin() const;
  // "http://127.0.0.1:PORT"
  std::string plainOrigin() const;
  // The CA that signed origin()'s certificate.
  std::string caFile() const;
  // The system's trusted roots followed by that CA, a file unique to this start.
  std::string rootsFile() const;
  // Fetch options that trust rootsFile() in place of the system's roots, so that fetches take
  // the program's own path, roots cache included.
  FetchOptions fetchOptions() const;
  // The directory of this instance's certificates and keys (server.pem/server.key ...).
  std::string workDir() const { return workDir_; }

  // Sets or replaces the response of `path` (exact match, query included). Thread-safe; takes
  // effect for every request that arrives after it returns.
  void setRoute(const std::string& path, const Response& response);
  void clearRoutes();

  // Every request received so far by the Python listeners and, after startHttp2, by nghttpd.
  std::vector<RecordedRequest> requests() const;
  // Requests of one path only.
  std::vector<RecordedRequest> requests(const std::string& path) const;
  void forgetRequests();

  // Starts an HTTP/2-only server (TLS with ALPN "h2", same certificate) serving the given files
  // (path such as "/doc.json" -> body) and returns its origin; "" when it could not start.
  std::string startHttp2(const std::map<std::string, std::string>& files);

 private:
  static std::string tlsOrigin(int port);
  std::string command(const std::string& line) const;
  std::string readLine() const;
  std::vector<RecordedRequest> http2Requests() const;

  mutable std::mutex mutex_;
  // Written to and read from by the const queries too, under mutex_.
  mutable ChildProcess server_;
  mutable std::string pending_;
  std::string workDir_;
  std::map<std::string, int> ports_;
  std::string rootsFile_;
  bool ownsWorkDir_ = true;
  ChildProcess http2_;
  int http2Port_ = 0;
};

// JSON string literal for `text` (bytes >= 0x80 pass through unchanged).
std::string jsonQuote(const std::string& text);

}  // namespace dorrin::testing
