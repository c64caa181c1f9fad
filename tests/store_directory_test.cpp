/*
 * Pins down how the text of a store document turns into option lines and how stores() gets that
 * document. The parsing rules are checked on literal bodies passed straight to storeOptions. The
 * fetching tests swap the runtime in a Context, first for a fake world that records addresses and
 * log lines, then for the real client against a local HTTPS server. Together they separate two
 * outcomes: a body that can't be used yields an empty list, while a fetch that fails ends the
 * process.
 */
#include "store_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "context.h"
#include "fakes.h"
#include "test_server.h"

namespace dorrin {
namespace {

using Options = std::vector<std::string>;

// One row of the table below: the body goes to storeOptions, and the name only labels a failure.
struct OptionsCase {
  std::string name;
  std::string body;
  Options expected;
};

// A line is built as number, hyphen, city, space, store name, and a missing part leaves its
// separators standing: R388 with no city and the name Sanlitun gives "R388- Sanlitun". An element
// that is no object still yields "- ", so the line count matches the array. A lone string, number
// or false counts as one element, but an object or null in place of the array gives no lines.
TEST(StoreOptions, FromTheStoreDocument) {
  const std::vector<OptionsCase> cases = {
      {"three text members",
       R"({"stores":[{"storeNumber":"x","city":"y","storeName":"z"}]})",
       {"x-y z"}},
      {"document order, duplicates kept",
       R"({"stores":[{"storeNumber":"R2","city":"b","storeName":"B"},
                     {"storeNumber":"R1","city":"a","storeName":"A"},
                     {"storeNumber":"R2","city":"b","storeName":"B"}]})",
       {"R2-b B", "R1-a A", "R2-b B"}},
      {"missing city keeps both separators",
       R"({"stores":[{"storeNumber":"R388","storeName":"Sanlitun"}]})",
       {"R388- Sanlitun"}},
      {"empty object element", R"({"stores":[{}]})", {"- "}},
      {"integer store number as written", R"({"stores":[{"storeNumber":388}]})", {"388- "}},
      {"exponent number in plain form", R"({"stores":[{"storeNumber":1e3}]})", {"1000- "}},
      {"true as text", R"({"stores":[{"storeNumber":true}]})", {"true- "}},
      {"null member is empty", R"({"stores":[{"storeNumber":null,"city":"c"}]})", {"-c "}},
      {"escapes resolved",
       R"({"stores":[{"city":"\u5317\u4eac","storeName":"a\"b"}]})",
       {"-北京 a\"b"}},
      {"first of duplicate names counts",
       R"({"stores":[{"city":"first","city":"second"}]})",
       {"-first "}},
      {"object member as its JSON text",
       R"({"stores":[{"storeName":{"a": [1, 2]}}]})",
       {R"(- {"a": [1, 2]})"}},
      {"element that is not an object", R"({"stores":[7,"s",null]})", {"- ", "- ", "- "}},
      {"empty array", R"({"stores":[]})", {}},
      {"stores is an object", R"({"stores":{"R1":{"storeNumber":"R1"}}})", {}},
      {"stores is null", R"({"stores":null})", {}},
      {"stores missing", R"({"other":[{"storeNumber":"R1"}]})", {}},
      {"name is case-sensitive", R"({"Stores":[{"storeNumber":"R1"}]})", {}},
      {"single string counts as one element", R"({"stores":"R1"})", {"- "}},
      {"single number counts as one element", R"({"stores":0})", {"- "}},
      {"single false counts as one element", R"({"stores":false})", {"- "}},
      {"HTML error page", "<html><body>503 Service Unavailable</body></html>", {}},
      {"truncated body", R"({"stores":[{"storeNumber":"R1","city":"a")", {}},
      // Numbers no 64-bit integer or double holds, and lone surrogates: the rest still reads.
      {"huge integer beside stores",
       R"({"updated":123456789012345678901234567890,"stores":[{"storeNumber":"R1"}]})",
       {"R1- "}},
      {"huge numbers inside a store",
       R"({"stores":[{"storeNumber":"R1","n":[1e400,-1e400,1e-400],"storeName":"A"}]})",
       {"R1- A"}},
      {"huge integer store number as written",
       R"({"stores":[{"storeNumber":123456789012345678901234567890}]})",
       {"123456789012345678901234567890- "}},
      {"exponent beyond a double as written",
       R"({"stores":[{"storeNumber":1e400,"city":-1E400,"storeName":1e-400}]})",
       {"1e400--1E400 1e-400"}},
      {"lone surrogate in a city",
       R"({"stores":[{"storeNumber":"R1","city":"a\ud800b"}]})",
       {"R1-a\xef\xbf\xbd"
        "b "}},
      {"invalid UTF-8 in one city: every store, the byte as U+FFFD",
       "{\"stores\":[{\"storeNumber\":\"R1\",\"city\":\"a\"},"
       "{\"storeNumber\":\"R2\",\"city\":\"\xff\",\"storeName\":\"B\"},"
       "{\"storeNumber\":\"R3\"}]}",
       {"R1-a ", "R2-\xef\xbf\xbd B", "R3- "}},
      {"empty body", "", {}},
      {"document is an array", R"([{"stores":[{"storeNumber":"R1"}]}])", {}},
  };
  for (const auto& c : cases) {
    // All rows share the one EXPECT_EQ, so without the trace a failure would not say which row
    // broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storeOptions(c.body), c.expected);
  }
}

// Must equal, character for character, the address stores() builds from the fake runtime, because
// the fake world fails a fetch for an address it doesn't know.
constexpr const char* kStoresAddress = "https://reserve.test/CN/zh_CN/reserve/A/stores.json";

TEST(Stores, FetchesTheStoreDocumentOnceAndLogsNothing) {
  testing::FakeWorld world;
  world.setDocument(
      kStoresAddress,
      {R"({"stores":[{"storeNumber":"R448","city":"北京","storeName":"王府井"}]})", {}});
  Context ctx;
  ctx.runtime = world.runtime();
  EXPECT_EQ(stores(ctx), Options{"R448-北京 王府井"});
  // Comparing the whole list also catches a second fetch or a different address.
  EXPECT_EQ(world.fetched(), std::vector<std::string>{kStoresAddress});
  EXPECT_TRUE(world.logLines().empty());
}

TEST(StoresDeathTest, FailedFetchWritesOneLogLineAndExitsWithOne) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking, so
  // threads left by earlier tests can't disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    testing::FakeWorld world;  // knows no address: every fetch fails
    Context ctx;
    ctx.runtime = world.runtime();
    // The death test sees only the child's exit status and stderr; lines recorded in the child's
    // memory would be lost with it.
    ctx.runtime.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    stores(ctx);
    // Reached only if stores() comes back instead of exiting.
    std::fprintf(stderr, "returned\n");
  };
  // Eq compares the child's entire stderr, so a second log line or "returned" fails the test just
  // as a wrong exit code does. The exact time stamp relies on the fake world's fixed clock.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
              ::testing::Eq("2020/11/05 09:03:07 [Get " + std::string(kStoresAddress) +
                            ": connection refused]\n"));
}

// Through the real client: a status other than success is read like any other body.
TEST(Stores, OverHttpsErrorPageGivesNoStoresAndGzipDocumentIsRead) {
  testing::TestServer server;
  ASSERT_TRUE(server.ok());
  Context ctx;
  ctx.runtime = defaultRuntime(server.origin(), server.fetchOptions());
  const std::string path = "/CN/zh_CN/reserve/A/stores.json";

  server.setRoute(path, testing::Response::withStatus(503, "<html>Service Unavailable</html>"));
  // The call returns here, unlike after a refused connection: an HTML page is a body without
  // stores, not a failed fetch.
  EXPECT_EQ(stores(ctx), Options{});

  testing::Response document = testing::Response::ok(
      R"({"stores":[{"storeNumber":"R388","city":"上海","storeName":"南京东路"},)"
      R"({"storeNumber":"R389","city":"上海","storeName":"浦东"}]})");
  document.gzip = true;
  server.setRoute(path, document);
  EXPECT_EQ(stores(ctx), (Options{"R388-上海 南京东路", "R389-上海 浦东"}));
  // One request for each stores() call: the 503 was not retried, and the second call did not reuse
  // the first answer.
  EXPECT_EQ(server.requests(path).size(), 2u);
}

}  // namespace
}  // namespace dorrin
