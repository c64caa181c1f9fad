#include "reservation_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <unistd.h>

#include "context.h"
#include "fakes.h"
#include "test_server.h"

namespace dorrin {
namespace {

using ::testing::HasSubstr;
using testing::Response;
using ::testing::StartsWith;
using testing::TestServer;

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
  // Part of the cause that must be there (for causes worded by libcurl).
  std::string causeContains;
  std::chrono::milliseconds totalTimeout{30'000};
};

std::string describe(const FetchResult& r) {
  std::string out = "body='" + r.body.substr(0, 200) + "' errors=[";
  for (const auto& e : r.errors) out += "'" + e + "' ";
  return out + "]";
}

TEST_F(FetchTest, FaultMatrix) {
  const std::string html = "<html><body><h1>503 Service Unavailable</h1></body></html>";
  const std::string json = R"({"stores": [{"storeNumber": "R388", "city": "北京"}]})";
  std::vector<FaultCase> cases = {
      {"refused connection", [](TestServer&) { return std::string("https://127.0.0.1:1/x"); },
       Expect::ErrorWithAddress, "", "127.0.0.1"},
      {"unknown host", [](TestServer&) { return std::string("https://no-such-host.invalid/x"); },
       Expect::ErrorWithAddress, "", "no-such-host.invalid"},
      {"untrusted certificate",
       [&json](TestServer& s) {
         s.setRoute("/doc", Response::ok(json));
         return s.untrustedOrigin() + "/doc";
       },
       Expect::ErrorWithAddress, "", "certificate"},
      {"wrong host name",
       [&json](TestServer& s) {
         s.setRoute("/doc", Response::ok(json));
         return s.wrongNameOrigin() + "/doc";
       },
       Expect::ErrorWithAddress, "", "127.0.0.1"},
      {"nine redirects followed",
       [](TestServer& s) {
         routeChain(s, "nine", 9);
         return s.origin() + "/nine/1";
       },
       Expect::Body, "end of chain", ""},
      {"tenth redirect stops",
       [](TestServer& s) {
         routeChain(s, "ten", 10);
         return s.origin() + "/ten/1";
       },
       Expect::ErrorWithAddress, "stopped after 10 redirects", ""},
      {"body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.cutAfter = 10;
         s.setRoute("/cut", r);
         return s.origin() + "/cut";
       },
       Expect::CauseOnly, "", "transfer closed"},
      {"gzip body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(std::string(4000, 'x') + json);
         r.gzip = true;
         r.cutAfter = 20;
         s.setRoute("/cutgz", r);
         return s.origin() + "/cutgz";
       },
       Expect::CauseOnly, "", ""},
      {"stall before the response ends in the time-out",
       [](TestServer& s) {
         Response r = Response::ok("late");
         r.delayMs = 60'000;
         s.setRoute("/stall", r);
         return s.origin() + "/stall";
       },
       Expect::ErrorWithAddress, "", "timed out", std::chrono::milliseconds(400)},
      {"stall in the body ends in the time-out, as a body cut off",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.cutAfter = 5;
         r.stallAfterCut = true;
         s.setRoute("/stallbody", r);
         return s.origin() + "/stallbody";
       },
       Expect::CauseOnly, "", "timed out",
       // Long enough for the headers to arrive first even in a sanitizer build.
       std::chrono::milliseconds(3000)},
      {"503 with an HTML body is no error",
       [&](TestServer& s) {
         s.setRoute("/busy", Response::withStatus(503, html));
         return s.origin() + "/busy";
       },
       Expect::Body, html, ""},
      {"404 is no error either", [](TestServer& s) { return s.origin() + "/nowhere"; },
       Expect::Body, "no route", ""},
      {"gzip body is decompressed",
       [&](TestServer& s) {
         Response r = Response::ok(json);
         r.gzip = true;
         s.setRoute("/gz", r);
         return s.origin() + "/gz";
       },
       Expect::Body, json, ""},
      {"redirect without Location is the answer",
       [](TestServer& s) {
         s.setRoute("/bare", Response::withStatus(302, "moved, but not saying where"));
         return s.origin() + "/bare";
       },
       Expect::Body, "moved, but not saying where", ""},
      {"redirect to another scheme is refused",
       [](TestServer& s) {
         s.setRoute("/tofile", Response::redirect("file:///etc/passwd"));
         return s.origin() + "/tofile";
       },
       Expect::ErrorWithAddress, "", ""},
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
      EXPECT_THAT(cause, HasSubstr(c.causeContains));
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

TEST_F(FetchTest, SendsOnlyTheClientDefaults) {
  server().setRoute("/doc", Response::ok("{}"));
  ASSERT_TRUE(fetchDocument(at("/doc"), server().fetchOptions()).errors.empty());
  auto seen = server().requests("/doc");
  ASSERT_EQ(seen.size(), 1u);
  std::set<std::string> names;
  for (const auto& [name, value] : seen[0].headers) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept", "Accept-Encoding",
                                          "Connection"}));
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(seen[0].header("Connection"), "close");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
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

TEST_F(FetchTest, RefererCarriesNoCredentials) {
  std::string withUser = "https://user:secret@127.0.0.1:" +
                         server().origin().substr(server().origin().rfind(':') + 1) + "/cred";
  server().setRoute("/cred", Response::redirect("/after"));
  server().setRoute("/after", Response::ok("after"));
  ASSERT_TRUE(fetchDocument(withUser, server().fetchOptions()).errors.empty());
  auto seen = server().requests("/after");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Referer"), at("/cred"));
}

TEST_F(FetchTest, Http2WhenTheServerSelectsIt) {
  const std::string body = R"({"stores": {}})";
  std::string origin = server().startHttp2({{"/h2/doc.json", body}});
  ASSERT_FALSE(origin.empty()) << "nghttpd did not start";
  FetchResult result = fetchDocument(origin + "/h2/doc.json", server().fetchOptions());
  ASSERT_TRUE(result.errors.empty()) << describe(result);
  EXPECT_EQ(result.body, body);
  auto seen = server().requests("/h2/doc.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].version, "HTTP/2");
  EXPECT_EQ(seen[0].header("accept-encoding"), "gzip");
  EXPECT_FALSE(seen[0].hasHeader("connection"));
}

// Sets proxy variables for the life of the object and restores them after.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, proxy.c_str(), 1);
    }
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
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

TEST_F(FetchTest, MissingExtraCaFileIsAnOrdinaryFailure) {
  FetchOptions options;
  options.extraCaFile = server().workDir() + "/no-such-ca.pem";
  FetchResult result = fetchDocument(at("/doc"), options);
  EXPECT_EQ(result.body, "");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], StartsWith("Get " + at("/doc") + ": "));
}

TEST_F(FetchTest, WithoutTheTestCaTheServerIsNotTrusted) {
  server().setRoute("/doc", Response::ok("{}"));
  FetchResult result = fetchDocument(at("/doc"));
  ASSERT_EQ(result.errors.size(), 1u) << describe(result);
  EXPECT_TRUE(server().requests("/doc").empty());
}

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
    options.extraCaFile = dir + "/ca.pem";
    EXPECT_EQ(fetchDocument(server.origin() + "/doc", options).body, "fixed");
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/ca.pem"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dorrin
