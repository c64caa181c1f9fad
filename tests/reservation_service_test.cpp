#include "reservation_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>
#ifdef _WIN32
// After curl.h, which brings winsock2.h.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "context.h"
#include "environment.h"
#include "fakes.h"
#include "filler_documents.h"
#include "memory_policy.h"
#include "monitor.h"
#include "test_server.h"

namespace dorrin {
namespace {

using ::testing::HasSubstr;
using testing::Response;
using ::testing::StartsWith;
using testing::TestServer;

// How the TLS backend words the certificate failures: OpenSSL, or on Windows Schannel, whose
// check against a CA file names the host it connected to (localhost there, see TestServer).
struct CertificateCauses {
  const char* untrusted;
  const char* wrongName;
  const char* expired;
};
#ifdef _WIN32
constexpr CertificateCauses kCauses = {"CERT_TRUST_IS_UNTRUSTED_ROOT", "hostname (localhost)",
                                       "CERT_TRUST_IS_NOT_TIME_VALID"};
// Schannel reports a connection closed without TLS close_notify as a failed receive.
const std::vector<std::string> kCutOffCauses = {"Failure when receiving data from the peer"};

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
}
#else
constexpr CertificateCauses kCauses = {"certificate", "127.0.0.1", "expired"};
// A body cut off before its announced length: libcurl 7.88 finds the connection closed with data
// outstanding; 8.x with OpenSSL 3.5 first hears from OpenSSL that the peer closed without TLS's
// close_notify, and reports that.
const std::vector<std::string> kCutOffCauses = {"transfer closed with",
                                                "unexpected eof while reading"};
#endif

// One server for the suite: starting it makes certificates, which is the slow part.
class FetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    server_->clearRoutes();
    server_->forgetRequests();
  }
  static TestServer& server() { return *server_; }
  static std::string at(const std::string& path) { return server_->origin() + path; }

  static TestServer* server_;
};
TestServer* FetchTest::server_ = nullptr;

// A chain /<name>/1 -> /<name>/2 -> ... with `redirects` redirects, ending in "end of chain".
void routeChain(TestServer& server, const std::string& name, int redirects) {
  for (int i = 1; i <= redirects; ++i) {
    server.setRoute("/" + name + "/" + std::to_string(i),
                    Response::redirect("/" + name + "/" + std::to_string(i + 1)));
  }
  server.setRoute("/" + name + "/" + std::to_string(redirects + 1), Response::ok("end of chain"));
}

enum class Expect { Body, ErrorWithAddress, CauseOnly };

struct FaultCase {
  std::string name;
  std::function<std::string(TestServer&)> prepare;  // sets routes, returns the address
  Expect expect;
  // The body for Expect::Body; otherwise the exact cause when not empty.
  std::string exact;
  // Parts of the cause of which one must be there (for causes worded by libcurl); none: any.
  std::vector<std::string> causeContains;
  std::chrono::milliseconds totalTimeout{30'000};
};

std::string describe(const FetchResult& r) {
  std::string out = "body='" + r.body.substr(0, 200) + "' errors=[";
  for (const auto& e : r.errors) out += "'" + e + "' ";
  return out + "]";
}

// Replaces `to` by a copy of `from`. MinGW's libstdc++ refuses to overwrite an existing file
// even when told to, so the old one goes first.
void copyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove(to);
  std::filesystem::copy_file(from, to);
}

TEST_F(FetchTest, FaultMatrix) {
  const std::string html = "<html><body><h1>503 Service Unavailable</h1></body></html>";
  const std::string json = R"({"stores": [{"storeNumber": "R388", "city": "北京"}]})";
  std::vector<FaultCase> cases = {
      {"refused connection",
       [](TestServer&) { return std::string("https://127.0.0.1:1/x"); },
       Expect::ErrorWithAddress,
       "",
       {"127.0.0.1"}},
      {"unknown host",
       [](TestServer&) { return std::string("https://no-such-host.invalid/x"); },
       Expect::ErrorWithAddress,
       "",
       {"no-such-host.invalid"}},
      {"untrusted certificate",
       [&json](TestServer& s) {
         s.setRoute("/doc", Response::ok(json));
         return s.untrustedOrigin() + "/doc";
       },
       Expect::ErrorWithAddress,
       "",
       {kCauses.untrusted}},
      {"wrong host name",
       [&json](TestServer& s) {
         s.setRoute("/doc", Response::ok(json));
         return s.wrongNameOrigin() + "/doc";
       },
       Expect::ErrorWithAddress,
       "",
       {kCauses.wrongName}},
      {"expired certificate",
       [&json](TestServer& s) {
         s.setRoute("/doc", Response::ok(json));
         return s.expiredOrigin() + "/doc";
       },
       Expect::ErrorWithAddress,
       "",
       {kCauses.expired}},
      {"nine redirects followed",
       [](TestServer& s) {
         routeChain(s, "nine", 9);
         return s.origin() + "/nine/1";
       },
       Expect::Body,
       "end of chain",
       {}},
      {"tenth redirect stops",
       [](TestServer& s) {
         routeChain(s, "ten", 10);
         return s.origin() + "/ten/1";
       },
       Expect::ErrorWithAddress,
       "stopped after 10 redirects",
       {}},
      {"body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.cutAfter = 10;
         s.setRoute("/cut", r);
         return s.origin() + "/cut";
       },
       Expect::CauseOnly, "", kCutOffCauses},
      {"gzip body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(std::string(4000, 'x') + json);
         r.gzip = true;
         r.cutAfter = 20;
         s.setRoute("/cutgz", r);
         return s.origin() + "/cutgz";
       },
       Expect::CauseOnly,
       "",
       {}},
      {"stall before the response ends in the time-out",
       [](TestServer& s) {
         Response r = Response::ok("late");
         r.delayMs = 60'000;
         s.setRoute("/stall", r);
         return s.origin() + "/stall";
       },
       Expect::ErrorWithAddress,
       "",
       {"timed out"},
       std::chrono::milliseconds(400)},
      {"stall in the body ends in the time-out, as a body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.cutAfter = 5;
         r.stallAfterCut = true;
         s.setRoute("/stallbody", r);
         return s.origin() + "/stallbody";
       },
       Expect::CauseOnly,
       "",
       {"timed out"},
       // Long enough for the headers to arrive first even in a sanitizer build.
       std::chrono::milliseconds(3000)},
      {"503 with an HTML body is no error",
       [&](TestServer& s) {
         s.setRoute("/busy", Response::withStatus(503, html));
         return s.origin() + "/busy";
       },
       Expect::Body,
       html,
       {}},
      {"404 is no error either",
       [](TestServer& s) { return s.origin() + "/nowhere"; },
       Expect::Body,
       "no route",
       {}},
      {"gzip body is decompressed",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.gzip = true;
         s.setRoute("/gz", r);
         return s.origin() + "/gz";
       },
       Expect::Body,
       json,
       {}},
      {"redirect without Location is the answer",
       [](TestServer& s) {
         s.setRoute("/bare", Response::withStatus(302, "moved, but not saying where"));
         return s.origin() + "/bare";
       },
       Expect::Body,
       "moved, but not saying where",
       {}},
      {"redirect to another scheme is refused",
       [](TestServer& s) {
         s.setRoute("/tofile", Response::redirect("file:///etc/passwd"));
         return s.origin() + "/tofile";
       },
       Expect::ErrorWithAddress,
       "",
       {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string address = c.prepare(server());
    FetchOptions options = server().fetchOptions();
    options.totalTimeout = c.totalTimeout;
    auto started = std::chrono::steady_clock::now();
    FetchResult result = fetchDocument(address, options);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(20)) << "a fetch must not hang";

    if (c.expect == Expect::Body) {
      EXPECT_TRUE(result.errors.empty()) << describe(result);
      EXPECT_EQ(result.body, c.exact);
      continue;
    }
    EXPECT_EQ(result.body, "");
    ASSERT_EQ(result.errors.size(), 1u) << describe(result);
    const std::string& error = result.errors[0];
    std::string prefix = "Get " + address + ": ";
    std::string cause = error;
    if (c.expect == Expect::ErrorWithAddress) {
      ASSERT_THAT(error, StartsWith(prefix));
      cause = error.substr(prefix.size());
    } else {
      EXPECT_THAT(error, ::testing::Not(StartsWith("Get ")));
    }
    EXPECT_FALSE(cause.empty());
    EXPECT_EQ(cause.find('\n'), std::string::npos) << "one line: " << cause;
    if (!c.exact.empty()) {
      EXPECT_EQ(cause, c.exact);
    }
    if (!c.causeContains.empty()) {
      std::vector<::testing::Matcher<const std::string&>> parts;
      for (const std::string& part : c.causeContains) parts.push_back(HasSubstr(part));
      EXPECT_THAT(cause, ::testing::AnyOfArray(parts));
    }
  }
}

TEST_F(FetchTest, TenthRedirectIsNotRequested) {
  routeChain(server(), "ten", 10);
  FetchResult result = fetchDocument(at("/ten/1"), server().fetchOptions());
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(server().requests().size(), 10u);
  EXPECT_TRUE(server().requests("/ten/11").empty());
}

// Other suites change a document while the program under test keeps fetching it.
TEST_F(FetchTest, RouteChangesTakeEffectForTheNextRequest) {
  server().setRoute("/doc", Response::ok("first"));
  EXPECT_EQ(fetchDocument(at("/doc"), server().fetchOptions()).body, "first");
  server().setRoute("/doc", Response::withStatus(500, "second"));
  EXPECT_EQ(fetchDocument(at("/doc"), server().fetchOptions()).body, "second");
  server().clearRoutes();
  EXPECT_EQ(fetchDocument(at("/doc"), server().fetchOptions()).body, "no route");
  EXPECT_EQ(server().requests("/doc").size(), 3u);
}

// Exactly the client's defaults, whatever the protocol: no Accept, and the User-Agent of the
// libcurl actually loaded.
TEST_F(FetchTest, SendsOnlyTheClientDefaults) {
  using Headers = std::multiset<std::pair<std::string, std::string>>;
  const std::string agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  const std::string body = R"({"stores": {}})";
  server().setRoute("/h/doc.json", Response::ok(body));
  std::string http2 = server().startHttp2({{"/h/doc.json", body}});
  ASSERT_FALSE(http2.empty()) << "nghttpd did not start";
  auto hostOf = [](const std::string& origin) { return origin.substr(origin.find("://") + 3); };

  struct Case {
    std::string name, origin, version;
    Headers headers;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTPS, HTTP/1.1",
            server().origin(),
            "HTTP/1.1",
            {{"Host", hostOf(server().origin())},
             {"User-Agent", agent},
             {"Accept-Encoding", "gzip"},
             {"Connection", "close"}}},
           {"plain HTTP",
            server().plainOrigin(),
            "HTTP/1.1",
            {{"Host", hostOf(server().plainOrigin())},
             {"User-Agent", agent},
             {"Accept-Encoding", "gzip"},
             {"Connection", "close"}}},
           // Pseudo-headers (:authority for Host) are left out of the record; no Connection.
           {"HTTP/2 when the server selects it",
            http2,
            "HTTP/2",
            {{"user-agent", agent}, {"accept-encoding", "gzip"}}},
       }) {
    SCOPED_TRACE(c.name);
    server().forgetRequests();
    FetchResult result = fetchDocument(c.origin + "/h/doc.json", server().fetchOptions());
    ASSERT_TRUE(result.errors.empty()) << describe(result);
    EXPECT_EQ(result.body, body);
    auto seen = server().requests("/h/doc.json");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].version, c.version);
    EXPECT_EQ(Headers(seen[0].headers.begin(), seen[0].headers.end()), c.headers);
  }
}

TEST_F(FetchTest, CookiesOfTheChainGoOnLaterHopsOnlyAndDieWithTheFetch) {
  server().setRoute("/c/1", Response::redirect("/c/2", 302, "first=1; Path=/"));
  server().setRoute("/c/2", Response::redirect(at("/c/3"), 301, "second=2; Path=/"));
  server().setRoute("/c/3", Response::ok("done"));

  for (int fetch = 0; fetch < 2; ++fetch) {
    SCOPED_TRACE("fetch " + std::to_string(fetch + 1));
    server().forgetRequests();
    FetchResult result = fetchDocument(at("/c/1"), server().fetchOptions());
    ASSERT_TRUE(result.errors.empty()) << describe(result);
    EXPECT_EQ(result.body, "done");
    auto seen = server().requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[1].header("Cookie"), "first=1");
    EXPECT_THAT(seen[2].header("Cookie"), HasSubstr("first=1"));
    EXPECT_THAT(seen[2].header("Cookie"), HasSubstr("second=2"));
  }
}

TEST_F(FetchTest, EachHopNamesThePreviousAddressAsReferer) {
  routeChain(server(), "ref", 2);
  ASSERT_TRUE(fetchDocument(at("/ref/1"), server().fetchOptions()).errors.empty());
  auto seen = server().requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].hasHeader("Referer"));
  EXPECT_EQ(seen[1].header("Referer"), at("/ref/1"));
  EXPECT_EQ(seen[2].header("Referer"), at("/ref/2"));
}

TEST_F(FetchTest, NoRefererFromHttpsToHttpButFromHttpToHttps) {
  server().setRoute("/down", Response::redirect(server().plainOrigin() + "/up"));
  server().setRoute("/up", Response::redirect(at("/end")));
  server().setRoute("/end", Response::ok("end"));
  FetchResult result = fetchDocument(at("/down"), server().fetchOptions());
  ASSERT_TRUE(result.errors.empty()) << describe(result);
  auto seen = server().requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].listener, "plain");
  EXPECT_FALSE(seen[1].hasHeader("Referer"));
  EXPECT_EQ(seen[2].header("Referer"), server().plainOrigin() + "/up");
}

// The Referer is the previous address without user name, password and fragment (RFC 9110).
TEST_F(FetchTest, RefererCarriesNoCredentialsAndNoFragment) {
  const std::string hostPort = server().origin().substr(std::string("https://").size());
  struct Case {
    std::string name, start, referer;
  };
  for (const Case& c : std::vector<Case>{
           {"fragment", at("/r/1#top"), at("/r/1")},
           {"user and password", "https://user:secret@" + hostPort + "/r/2", at("/r/2")},
           {"user only, and a fragment", "https://user@" + hostPort + "/r/3#x", at("/r/3")},
           {"@ and # in the query and fragment only", at("/r/4?to=a@b#f@g"), at("/r/4?to=a@b")},
           // The redirect target's own fragment goes as little as the first one's.
           {"fragment of a redirect target", at("/r/5"), at("/r/6")},
       }) {
    SCOPED_TRACE(c.name);
    server().clearRoutes();
    server().forgetRequests();
    for (const char* path : {"/r/1", "/r/2", "/r/3", "/r/4?to=a@b"}) {
      server().setRoute(path, Response::redirect("/after"));
    }
    server().setRoute("/r/5", Response::redirect("/r/6#part"));
    server().setRoute("/r/6", Response::redirect("/after"));
    server().setRoute("/after", Response::ok("after"));
    FetchResult result = fetchDocument(c.start, server().fetchOptions());
    ASSERT_TRUE(result.errors.empty()) << describe(result);
    EXPECT_EQ(result.body, "after");
    auto seen = server().requests("/after");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Referer"), c.referer);
  }
}

// Sets proxy variables for the life of the object and restores them after.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) {
      saved_.emplace_back(name, testing::environmentValue(name));
      testing::setEnvironment(name, proxy);
    }
    testing::setEnvironment("NO_PROXY", std::nullopt);
    testing::setEnvironment("no_proxy", std::nullopt);
  }
  ~ProxyEnvironment() {
    // In reverse, as Windows' names are one variable whatever their case.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      testing::setEnvironment(it->first, it->second);
    }
  }

 private:
  static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY",
                                           "all_proxy"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FetchTest, IgnoresProxiesOfTheEnvironment) {
  server().setRoute("/direct", Response::ok("direct"));
  ProxyEnvironment proxy("http://127.0.0.1:1");
  FetchResult viaHttps = fetchDocument(at("/direct"), server().fetchOptions());
  FetchResult viaHttp = fetchDocument(server().plainOrigin() + "/direct", server().fetchOptions());
  EXPECT_TRUE(viaHttps.errors.empty()) << describe(viaHttps);
  EXPECT_TRUE(viaHttp.errors.empty()) << describe(viaHttp);
  EXPECT_EQ(viaHttps.body, "direct");
  EXPECT_EQ(viaHttp.body, "direct");
}

TEST_F(FetchTest, MissingCaFileIsAnOrdinaryFailure) {
  const std::string missing = server().workDir() + "/no-such-ca.pem";
  FetchOptions options;
  options.caFile = missing;
  FetchResult result = fetchDocument(at("/doc"), options);
  EXPECT_EQ(result.body, "");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], StartsWith("Get " + at("/doc") + ": "));
}

TEST_F(FetchTest, WithoutTheTestCaTheServerIsNotTrusted) {
#ifdef _WIN32
  // Without a CA file the Windows store decides, which Wine's Schannel does not consult.
  if (underWine()) GTEST_SKIP() << "Wine's Schannel does not check server certificates";
#endif
  server().setRoute("/doc", Response::ok("{}"));
  FetchResult result = fetchDocument(at("/doc"));
  ASSERT_EQ(result.errors.size(), 1u) << describe(result);
  EXPECT_TRUE(server().requests("/doc").empty());
}

// The roots are read once and reused, so a bad certificate must fail at the first fetch and at
// every later one, also after good fetches filled the cache.
TEST_F(FetchTest, BadCertificatesFailBeforeAndAfterGoodFetches) {
  server().setRoute("/doc", Response::ok("good"));
  struct Case {
    std::string name, origin, causeContains;
  };
  for (const Case& c : std::vector<Case>{
           {"untrusted", server().untrustedOrigin(), kCauses.untrusted},
           {"wrong host name", server().wrongNameOrigin(), kCauses.wrongName},
           {"expired", server().expiredOrigin(), kCauses.expired},
       }) {
    SCOPED_TRACE(c.name);
    std::thread([&] {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        FetchResult bad = fetchDocument(c.origin + "/doc", server().fetchOptions());
        EXPECT_EQ(bad.body, "");
        ASSERT_EQ(bad.errors.size(), 1u) << describe(bad);
        EXPECT_THAT(bad.errors[0], StartsWith("Get " + c.origin + "/doc: "));
        EXPECT_THAT(bad.errors[0], HasSubstr(c.causeContains));
        FetchResult good = fetchDocument(at("/doc"), server().fetchOptions());
        EXPECT_EQ(good.body, "good") << describe(good);
      }
    }).join();
  }
}

// Only the roots pass from one fetch to the next: a new connection each time, and no TLS session
// resumed, though the server offers resumption to a client that keeps its sessions.
TEST_F(FetchTest, EveryFetchIsANewConnectionWithoutResumption) {
  server().setRoute("/doc", Response::ok("doc"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(fetchDocument(at("/doc"), server().fetchOptions()).body, "doc");
  }
  auto seen = server().requests("/doc");
  ASSERT_EQ(seen.size(), 3u);
  std::set<int> ports;
  for (const auto& request : seen) {
    EXPECT_FALSE(request.tlsResumed);
    ports.insert(request.clientPort);
  }
  EXPECT_EQ(ports.size(), 3u);

#ifdef _WIN32
  if (underWine())
    GTEST_SKIP() << "Wine's Schannel resumes no TLS session, so the control "
                    "cannot be made; the new connections were checked";
#endif
  // The control: one libcurl handle used twice with its session cache on does resume.
  server().forgetRequests();
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string sink;
  curl_easy_setopt(curl, CURLOPT_URL, at("/doc").c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, server().caFile().c_str());
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  seen = server().requests("/doc");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].tlsResumed) << "the server never resumes, so the check above proves nothing";
}

// The roots file is read once and kept for the time-out: a change on disk is not seen within it
// and is seen after it.
TEST_F(FetchTest, RootsAreReadOnceAndAgainAfterTheTimeOut) {
#ifdef _WIN32
  // The program on Windows trusts the Windows store, and no CA file.
  GTEST_SKIP() << "libcurl caches no roots for Schannel; it reads a CA file at every fetch";
#endif
  namespace fs = std::filesystem;
  server().setRoute("/doc", Response::ok("doc"));
  const std::string roots = server().workDir() + "/changing-roots.pem";
  copyOver(server().rootsFile(), roots);
  FetchOptions options;
  options.caFile = roots;
  std::thread([&] {
    ASSERT_EQ(fetchDocument(at("/doc"), options).body, "doc");
    // Roots that do not include the test CA.
    copyOver(server().workDir() + "/untrusted.pem", roots);
    EXPECT_EQ(fetchDocument(at("/doc"), options).body, "doc") << "the roots were read again";

    options.rootsCacheTimeout = std::chrono::seconds(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    FetchResult afterTimeOut = fetchDocument(at("/doc"), options);
    ASSERT_EQ(afterTimeOut.errors.size(), 1u) << describe(afterTimeOut);
    EXPECT_THAT(afterTimeOut.errors[0], HasSubstr("certificate"));
    // Without a cache the file is read at every fetch.
    copyOver(server().rootsFile(), roots);
    options.rootsCacheTimeout = std::chrono::seconds(0);
    EXPECT_EQ(fetchDocument(at("/doc"), options).body, "doc");
  }).join();
}

// The roots read by one fetch serve the next on any thread (a registration-code search runs on
// a thread of its own) without being read again; a fetch while another runs reads its own.
TEST_F(FetchTest, RootsReadOnceServeLaterFetchesOnAnyThread) {
#ifdef _WIN32
  GTEST_SKIP() << "libcurl caches no roots for Schannel; it reads a CA file at every fetch";
#endif
  server().setRoute("/doc", Response::ok("doc"));
  Response slow = Response::ok("slow");
  slow.delayMs = 1500;
  server().setRoute("/slow", slow);
  const std::string roots = server().workDir() + "/shared-roots.pem";
  copyOver(server().rootsFile(), roots);
  FetchOptions options;
  options.caFile = roots;
  std::thread([&] { EXPECT_EQ(fetchDocument(at("/doc"), options).body, "doc"); }).join();
  // Roots that do not include the test CA.
  copyOver(server().workDir() + "/untrusted.pem", roots);
  std::thread([&] {
    EXPECT_EQ(fetchDocument(at("/doc"), options).body, "doc") << "the roots were read again";
  }).join();

  std::thread first([&] { EXPECT_EQ(fetchDocument(at("/slow"), options).body, "slow"); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server().requests("/slow").empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FetchResult beside = fetchDocument(at("/doc"), options);
  first.join();
  ASSERT_EQ(beside.errors.size(), 1u) << describe(beside);
  EXPECT_THAT(beside.errors[0], HasSubstr("certificate"));
}

// A body may take up to the bound, not a byte more, counted after decompression.
TEST_F(FetchTest, BodyUpToTheBound) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Distinct lines, so that a lost or repeated stretch shows.
  auto text = [](std::size_t size) {
    std::string out;
    for (int line = 0; out.size() < size; ++line) out += std::to_string(line) + "\n";
    out.resize(size);
    return out;
  };
  struct Case {
    std::string name;
    std::size_t size;
    bool gzip;
    std::size_t boundMiB;
    bool fits;
  };
  for (const Case& c : std::vector<Case>{
           {"exactly the bound", kMiB, false, 1, true},
           {"a byte more", kMiB + 1, false, 1, false},
           {"a byte more once decompressed", kMiB + 1, true, 1, false},
           {"a few MiB", 5 * kMiB / 2 + 7, false, 3, true},
           {"a few MiB, decompressed", 5 * kMiB / 2 + 7, true, 3, true},
       }) {
    SCOPED_TRACE(c.name);
    Response response = Response::ok(text(c.size));
    response.gzip = c.gzip;
    server().setRoute("/big", response);
    FetchOptions options = server().fetchOptions();
    options.maxBodyMiB = c.boundMiB;
    FetchResult result = fetchDocument(at("/big"), options);
    if (c.fits) {
      EXPECT_TRUE(result.errors.empty()) << describe(result);
      EXPECT_TRUE(result.body == response.body) << "body of " << result.body.size() << " bytes";
    } else {
      EXPECT_EQ(result.body, "");
      EXPECT_EQ(result.errors, std::vector<std::string>{"body larger than " +
                                                        std::to_string(c.boundMiB) + " MiB"});
    }
  }
}

#ifdef _WIN32
// The working set in KiB.
long workingSetKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

// The fetch's result, and the most resident memory in KiB seen while it ran: Windows keeps no
// peak that can be reset, so another thread samples the working set.
std::pair<FetchResult, long> fetchWithPeak(const std::string& address,
                                           const FetchOptions& options) {
  std::atomic<bool> done{false};
  std::atomic<long> peak{workingSetKiB()};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), workingSetKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  FetchResult result = fetchDocument(address, options);
  done = true;
  sampler.join();
  return {std::move(result), std::max(peak.load(), workingSetKiB())};
}
#else
// Peak resident memory in KiB since the last reset, and the current one (Linux).
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}
#endif

// A server streaming without end ends the fetch at the build's bound, holding little more.
TEST_F(FetchTest, EndlessBodyEndsAtTheBoundWithBoundedMemory) {
  [[maybe_unused]] const long boundKiB = static_cast<long>(DORRIN_MAX_BODY_MIB) * 1024;
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "identity");
    Response response = Response::ok(R"({"stores": {"R388": {}}}, )");
    response.endless = true;
    response.gzip = gzip;
    server().setRoute("/endless", response);
#ifdef _WIN32
    const long before = workingSetKiB();
    auto [result, peak] = fetchWithPeak(at("/endless"), server().fetchOptions());
#else
    // Writing 5 resets the peak to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS");
    FetchResult result = fetchDocument(at("/endless"), server().fetchOptions());
    const long peak = statusKiB("VmHWM");
#endif
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"body larger than " + std::to_string(DORRIN_MAX_BODY_MIB) +
                                       " MiB"});
    ASSERT_GT(before, 0);
    std::cout << "peak growth " << (peak - before) / 1024 << " MiB for a bound of "
              << DORRIN_MAX_BODY_MIB << " MiB\n";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the resident size says nothing about what the fetch holds: the
    // thread sanitizer's shadow grows with every byte touched, and the address sanitizer keeps
    // freed memory (every TLS record buffer, say) resident in its quarantine.
    EXPECT_LE(peak - before, boundKiB + 16 * 1024);
#endif
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
// After a body at the bound (an endless one, or a gzip bomb stopped there) or a large document
// (many stores, or a filler of tiny values or deep nesting),
// the resident memory comes back to what it was while the monitor goes on with small documents.
// (Under the sanitizers the resident size says nothing about what the program holds.)
TEST_F(FetchTest, MemoryComesBackAfterAHugeBodyOrALargeDocument) {
  setMemoryPolicy();  // as the program sets it at start-up
  auto document = [](int stores) {
    std::string body = R"({"stores":{)";
    for (int s = 0; s < stores; ++s) {
      body += (s ? ",\"R" : "\"R") + std::to_string(s) +
              R"(":{"MG7Y3CH/A":{"availability":{"contract":true,"unlocked":false}}})";
    }
    return body + "}}";
  };
  server().setRoute("/small", Response::ok(document(45)));
  {
    const std::string large = document(250000);
    ASSERT_GE(large.size(), 2 * kLargeBody);
    server().setRoute("/large", Response::ok(large));
  }
  Response endless = Response::ok(R"({"stores": {"R388": {}}}, )");
  endless.endless = true;
  server().setRoute("/endless", endless);
  endless.gzip = true;
  server().setRoute("/bomb", endless);
  // The documents whose bulk is a filler before "stores": values of two bytes, and nesting.
  server().setRoute("/tiny",
                    Response::ok(testing::withFiller(testing::Filler::TinyValues, 4 * kLargeBody,
                                                     testing::kInStockStores)));
  server().setRoute("/nested",
                    Response::ok(testing::withFiller(testing::Filler::Nested, 4 * kLargeBody,
                                                     testing::kInStockStores)));

  const std::vector<std::string_view> keys = {"R5.MG7Y3CH/A"};
  // On a thread of its own, as the monitor fetches and reads.
  std::thread([&] {
    auto pass = [&](const std::string& path) {
      return readInStock(fetchDocument(at(path), server().fetchOptions()).body, keys);
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pass("/small"), std::vector<bool>{false});
    // From a heap that holds nothing freed, such as what making the large document left.
    releaseFreedMemory();
    const long before = statusKiB("VmRSS");
    for (const char* path : {"/endless", "/bomb", "/large", "/tiny", "/nested"}) {
      SCOPED_TRACE(path);
      pass(path);
      for (int i = 0; i < 3; ++i) pass("/small");
      const long after = statusKiB("VmRSS");
      std::cout << path << ": resident " << (after - before) / 1024 << " MiB more than before\n";
      EXPECT_LE(after - before, 5 * 1024);
    }
  }).join();
}
#endif

// Program variants compile their CA file in, so a server can make its certificates in a given
// directory, which outlives it.
TEST(TestServerSetUp, CertificatesInAGivenDirectory) {
  std::string dir =
      std::string(DORRIN_TEST_BINARY_DIR) + "/fixed-server-" + std::to_string(getpid());
  {
    TestServer server(0, dir);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(server.caFile(), dir + "/ca.pem");
    server.setRoute("/doc", Response::ok("fixed"));
    FetchOptions options;
    options.caFile = dir + "/ca.pem";
    EXPECT_EQ(fetchDocument(server.origin() + "/doc", options).body, "fixed");
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/ca.pem"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dorrin
