// fetchDocument on Windows: libcurl with Schannel, against the local test service that
// tests/windows/service.py runs on the Linux side. The production path trusts the Windows root
// store, to which this run's throw-away Wine prefix has the service's CA added (trust_ca).
//
// Wine's Schannel does not check the server's certificate itself (real Windows does), so the
// certificate failures are shown through libcurl's own check of the chain and host name, which
// it makes when a CA file is given, as for the test and demo variants; the store path's
// failures run on real Windows only.
// curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "reservation_service.h"

namespace {

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
}

std::string serviceDir() {
  const char* dir = std::getenv("DORRIN_WINDOWS_SERVICE_DIR");
  return dir == nullptr ? "" : dir;
}

std::map<std::string, std::string> servicePorts() {
  std::map<std::string, std::string> ports;
  if (serviceDir().empty()) return ports;
  std::ifstream in(serviceDir() + "/service.txt");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) ports[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return ports;
}

class SchannelFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = servicePorts();
    for (const char* listener : {"main", "wrongname", "untrusted", "http2"}) {
      ASSERT_EQ(ports_.count(listener), 1u)
          << "no test service (DORRIN_WINDOWS_SERVICE_DIR) or no " << listener << " listener";
    }
  }
  std::string at(const std::string& listener, const std::string& scheme = "https",
                 const std::string& host = "127.0.0.1") {
    return scheme + "://" + host + ":" + ports_.at(listener);
  }
  std::map<std::string, std::string> ports_;
};

TEST_F(SchannelFetch, TrustedCertificateGivesTheBody) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto result = dorrin::fetchDocument(at("main", "https", host) + "/doc");
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.body, "你好, Schannel");
  }
  auto status = dorrin::fetchDocument(at("main") + "/status");
  EXPECT_TRUE(status.errors.empty());
  EXPECT_EQ(status.body, "busy");
}

void expectCertificateFailures(const std::string& untrusted, const std::string& wrongName,
                               const dorrin::FetchOptions& options) {
  for (const std::string& address : {untrusted + "/doc", wrongName + "/doc"}) {
    SCOPED_TRACE(address);
    auto result = dorrin::fetchDocument(address, options);
    EXPECT_EQ(result.body, "");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].rfind("Get " + address + ": ", 0), 0u) << result.errors[0];
    EXPECT_GT(result.errors[0].size(), ("Get " + address + ": ").size());
  }
}

TEST_F(SchannelFetch, CaFileChecksChainAndHostName) {
  dorrin::FetchOptions options;
  options.caFile = serviceDir() + "/certs/ca.pem";
  // By host name: libcurl's own check of this version matches DNS names only, no IP addresses.
  auto trusted = dorrin::fetchDocument(at("main", "https", "localhost") + "/doc", options);
  EXPECT_TRUE(trusted.errors.empty()) << trusted.errors.front();
  EXPECT_EQ(trusted.body, "你好, Schannel");
  expectCertificateFailures(at("untrusted", "https", "localhost"),
                            at("wrongname", "https", "localhost"), options);
}

TEST_F(SchannelFetch, WindowsStoreRejectsUntrustedAndWrongName) {
  if (underWine()) GTEST_SKIP() << "Wine's Schannel does not check server certificates";
  expectCertificateFailures(at("untrusted"), at("wrongname"), {});
}

TEST_F(SchannelFetch, RedirectsAreFollowedUpToNine) {
  auto nine = dorrin::fetchDocument(at("main") + "/redirect/1");
  EXPECT_TRUE(nine.errors.empty());
  EXPECT_EQ(nine.body, "arrived");

  const std::string address = at("main") + "/loop/1";
  auto ten = dorrin::fetchDocument(address);
  EXPECT_EQ(ten.body, "");
  EXPECT_EQ(ten.errors,
            (std::vector<std::string>{"Get " + address + ": stopped after 10 redirects"}));
}

TEST_F(SchannelFetch, GzipBodyIsDecompressed) {
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "压缩的 body ";
  auto result = dorrin::fetchDocument(at("main") + "/gzip");
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.body, expected);
}

TEST_F(SchannelFetch, Http2ThroughAlpn) {
  EXPECT_TRUE(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTP2);
  // nghttpd speaks nothing but HTTP/2, so a body means Schannel offered h2 and it was chosen.
  auto result = dorrin::fetchDocument(at("http2") + "/doc.json");
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  EXPECT_EQ(result.body, R"({"over": "HTTP/2"})");
}

TEST_F(SchannelFetch, NoListenerIsOneError) {
  auto result = dorrin::fetchDocument("https://127.0.0.1:1/x");
  EXPECT_EQ(result.body, "");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("Get https://127.0.0.1:1/x: ", 0), 0u);
}

}  // namespace
