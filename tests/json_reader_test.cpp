#include "json_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace dorrin::json {
namespace {

struct TextCase {
  std::string body;
  std::string path;
  std::string text;
  bool missing;
};

class TextRead : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRead, ReadsValueAtPathAsText) {
  const TextCase& c = GetParam();
  Document doc(c.body);
  Node n = doc.root().path(c.path);
  EXPECT_EQ(n.text(), c.text);
  EXPECT_EQ(n.missing(), c.missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRead,
    ::testing::Values(
        TextCase{R"({"a":"x"})", "a", "x", false},
        TextCase{R"({"a":"\u00e9\n\"q\"\\"})", "a", "\xc3\xa9\n\"q\"\\", false},
        TextCase{R"({"a":388})", "a", "388", false}, TextCase{R"({"a":-12})", "a", "-12", false},
        TextCase{R"({"a":-0})", "a", "-0", false},
        TextCase{R"({"a":12345678901234567890})", "a", "12345678901234567890", false},
        TextCase{R"({"a":1e3})", "a", "1000", false}, TextCase{R"({"a":1E+2})", "a", "100", false},
        TextCase{R"({"a":1.50})", "a", "1.5", false},
        TextCase{R"({"a":2.5e-3})", "a", "0.0025", false},
        TextCase{R"({"a":0.1})", "a", "0.1", false},
        TextCase{R"({"a":-1e21})", "a", "-1000000000000000000000", false},
        TextCase{R"({"a":true})", "a", "true", false},
        TextCase{R"({"a":false})", "a", "false", false}, TextCase{R"({"a":null})", "a", "", false},
        TextCase{R"({"b":1})", "a", "", true}, TextCase{R"({"a":{}})", "a", "{}", false},
        TextCase{R"({"a": {"b" : [1, "]}", 2.0] } ,"c":1})", "a", R"({"b" : [1, "]}", 2.0] })",
                 false},
        TextCase{R"({"s":"a\"b\\","a":[ 1.0,2e1 ]})", "a", "[ 1.0,2e1 ]", false},
        TextCase{R"([1,{"a":2}])", "a", "", true},
        // First occurrence wins; names are exact and case-sensitive.
        TextCase{R"({"a":1,"a":2})", "a", "1", false}, TextCase{R"({"A":1})", "a", "", true},
        TextCase{R"({"a\u0062":1})", "ab", "1", false},
        // A path is one lookup per piece; a step into a non-object reads missing.
        TextCase{R"({"a":{"b":{"c":"deep"}}})", "a.b.c", "deep", false},
        TextCase{R"({"a":"x"})", "a.b", "", true}, TextCase{R"({"a":[{"b":1}]})", "a.b", "", true},
        TextCase{R"({"a.b":1})", "a.b", "", true}, TextCase{R"({"":{"":5}})", ".", "5", false},
        TextCase{R"({"a":{"b":1},"a":{"c":2}})", "a.c", "", true},
        // Not one whole JSON document: missing everywhere.
        TextCase{"<html><body>503 Service Unavailable</body></html>", "a", "", true},
        TextCase{"", "a", "", true}, TextCase{R"({"a":1)", "a", "", true},
        TextCase{R"({"a":1,"b":{"c":)", "a", "", true},
        TextCase{R"({"a":1} {"a":2})", "a", "", true}, TextCase{R"({"a":1,})", "a", "", true},
        TextCase{"{\"a\":\"\xff\"}", "a", "", true},
        TextCase{std::string("{\"a\":1}\0", 8), "a", "", true},
        TextCase{R"({"a":1e999})", "a", "", true}));

TEST(Document, RootTextOfScalarAndWholeDocument) {
  EXPECT_EQ(Document("  388 ").root().text(), "388");
  EXPECT_EQ(Document(" {\"a\": [1]}\n").root().text(), "{\"a\": [1]}");
  EXPECT_TRUE(Document("nul").root().missing());
}

TEST(Document, DeepNestingReadsMissingWithoutCrash) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(Document(deep).root().missing());
  std::string open = "{\"a\":" + std::string(5000, '{');
  EXPECT_TRUE(Document(open).root().member("a").missing());
}

struct FlagCase {
  std::string value;
  bool set;
};

class FlagRule : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagRule, ReadsMemberByFlagRule) {
  const FlagCase& c = GetParam();
  Document doc(c.value.empty() ? "{}" : "{\"f\":" + c.value + "}");
  EXPECT_EQ(doc.root().member("f").flag(), c.set) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlagRule,
    ::testing::Values(
        FlagCase{"true", true}, FlagCase{"false", false}, FlagCase{"1", true}, FlagCase{"-3", true},
        FlagCase{"0.5", true}, FlagCase{"1e-3", true}, FlagCase{"18446744073709551615", true},
        FlagCase{"0", false}, FlagCase{"-0", false}, FlagCase{"0.0", false},
        FlagCase{R"("1")", true}, FlagCase{R"("t")", true}, FlagCase{R"("T")", true},
        FlagCase{R"("true")", true}, FlagCase{R"("TRUE")", true}, FlagCase{R"("tRuE")", true},
        FlagCase{R"("0")", false}, FlagCase{R"("yes")", false}, FlagCase{R"("true ")", false},
        FlagCase{R"("")", false}, FlagCase{R"("\u0074")", true}, FlagCase{"null", false},
        FlagCase{"{}", false}, FlagCase{"[1]", false}, FlagCase{"", false}));

TEST(Document, VisitsMembersAndElementsInOrderAndStops) {
  Document doc(R"({"o":{"x":1,"y":[2],"x":3,"z":4},"a":[true,"s",null,{"k":5}]})");
  std::vector<std::string> seen;
  doc.root().member("o").forEachMember([&](std::string_view name, Node value) {
    seen.push_back(std::string(name) + "=" + value.text());
    return name != "x" || seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"x=1", "y=[2]", "x=3"}));

  seen.clear();
  doc.root().member("a").forEachElement([&](Node value) {
    seen.push_back(value.text() + (value.isNull() ? "!" : "") + (value.isObject() ? "o" : ""));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"true", "s", "!", R"({"k":5}o)"}));

  // Visiting a non-container visits nothing.
  int calls = 0;
  doc.root().member("a").forEachMember([&](std::string_view, Node) { return ++calls, true; });
  doc.root().member("o").forEachElement([&](Node) { return ++calls, true; });
  doc.root().member("none").forEachElement([&](Node) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
}

TEST(Document, NodesStayValidWhenTheDocumentMoves) {
  Document first(R"({"stores":{"R1":{"p":{"availability":{"contract":1}}}}})");
  Node n = first.root().path("stores.R1.p.availability");
  Document moved(std::move(first));
  EXPECT_TRUE(n.member("contract").flag());
  EXPECT_EQ(moved.root().path("stores.R1.p").text(), R"({"availability":{"contract":1}})");
  EXPECT_TRUE(Node().missing());
  EXPECT_FALSE(Node().isObject());
}

// The walk that scanFlagPairs must agree with, written out from the lookup rules.
std::vector<bool> walked(const std::string& body, const std::vector<PairQuery>& queries) {
  Document doc(body);
  std::vector<bool> out;
  for (const auto& q : queries) {
    Node leaf = doc.root().member("stores").member(q.outer).member(q.inner).member("availability");
    out.push_back(leaf.member("contract").flag() && leaf.member("unlocked").flag());
  }
  return out;
}

const FlagPairShape kShape{"stores", "availability", "contract", "unlocked"};

std::string answers(const std::vector<bool>& v) {
  std::string s;
  for (bool b : v) s += b ? '1' : '0';
  return s;
}

struct ScanCase {
  std::string body;
  std::string expected;  // one digit per query of kQueries
};

const std::vector<PairQuery> kQueries = {{"R1", "A"}, {"R1", "B"}, {"R2", "A"}, {"R1", "A"}};

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, AnswersLikeTheWalk) {
  // AV(c,u) stands for a part entry whose availability holds those two flag values.
  static const std::regex av(R"(AV\(([^,]*),([^)]*)\))");
  std::string body =
      std::regex_replace(GetParam().body, av, R"({"availability":{"contract":$1,"unlocked":$2}})");
  EXPECT_EQ(answers(scanFlagPairs(body, kShape, kQueries)), GetParam().expected) << body;
  EXPECT_EQ(answers(walked(body, kQueries)), GetParam().expected) << body;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scan,
    ::testing::Values(
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true),"B":AV(true,false)},"R2":{"A":AV(1,"t")}}})",
                 "1011"},
        // First occurrences of store, part, availability and flag count.
        ScanCase{R"({"stores":{"R1":{"A":AV(false,true)},"R1":{"A":AV(true,true)}}})", "0000"},
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true),"A":AV(false,false)}}})", "1001"},
        ScanCase{
            R"({"stores":{"R1":{"A":{"availability":{"contract":true,"contract":false,"unlocked":true}}}}})",
            "1001"},
        ScanCase{
            R"({"stores":{"R1":{"A":{"availability":{"contract":false,"unlocked":true,"contract":true}}}}})",
            "0000"},
        ScanCase{
            R"({"stores":{"R1":{"A":{"availability":1,"availability":{"contract":1,"unlocked":1}}}}})",
            "0000"},
        ScanCase{R"({"stores":{},"stores":{"R1":{"A":AV(true,true)}}})", "0000"},
        // Escaped names are compared unescaped; other case is another name.
        ScanCase{R"({"st\u006fres":{"R\u0031":{"A":AV(true,true)},"r2":{"A":AV(true,true)}}})",
                 "1001"},
        // Wrong kinds on the way read missing.
        ScanCase{R"({"stores":[{"R1":{"A":AV(true,true)}}]})", "0000"},
        ScanCase{R"({"stores":{"R1":[],"R2":{"A":[true,true]}}})", "0000"},
        ScanCase{R"([{"stores":{"R1":{"A":AV(true,true)}}}])", "0000"},
        // A part left half-read must not hide the parts and stores after it.
        ScanCase{
            R"({"stores":{"R0":{"A":AV(1,1)},"R1":{"B":AV(1,1),"Z":{"x":[1,{"y":2}]},"A":AV(1,1)},"R2":{"A":AV(1,0)}}})",
            "1101"},
        // Not one whole JSON document: nothing is set, even before the fault.
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true)}},)", "0000"},
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true)}},"x":[1 2]})", "0000"},
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true)}},"x":12345678901234567890123})", "0000"},
        ScanCase{R"({"stores":{"R1":{"A":AV(true,true)}}} trailing)", "0000"},
        ScanCase{R"({"stores":{"R1":{"A":{"availability":{"contract":tru,"unlocked":true}}}}})",
                 "0000"},
        ScanCase{"<html>503</html>", "0000"}, ScanCase{"", "0000"}));

// Bodies in other layouts than the service's compact one: blanks between tokens, escapes in
// other strings, brackets inside strings and numbers whose value is hard to tell from their
// text. The walk is the reference.
TEST(Scan, AgreesWithTheWalkOnOtherLayouts) {
  const std::vector<std::string> bodies = {
      " {\n \"stores\" : {\r\n\t\"R1\" : { \"A\" : { \"availability\" : { \"contract\" : true ,"
      " \"unlocked\" : \"T\" } } } } } \n",
      R"({"url":"https:\/\/x.test\/","stores":{"R1":{"A":{"availability":{"contract":1,"unlocked":"t"}}}}})",
      R"({"stores":{"R1":{"\u0041":{"availability":{"contract":1,"unlocked":1}},"B":{"availability":{"contract":1,"unlocked":1}}}}})",
      R"({"stores":{"R1":{"A\"":{"availability":{"contract":1,"unlocked":1}},"A":{"availability":{"contract":1,"unlocked":1}}}}})",
      R"({"stores":{"R1":{"A":{"note":"}]{[","availability":{"contract":"a]}","unlocked":1}},"B":{"availability":{"contract":[{}],"unlocked":1}}},"R2":{"A":{"availability":{"contract":1,"unlocked":1}}}}})",
      R"({"stores":{"R1":{"A":{"availability":{"contract":1e-400,"unlocked":1}},"B":{"availability":{"contract":0e5,"unlocked":1}}},"R2":{"A":{"availability":{"contract":2.5E+3,"unlocked":-0.0}}},"R2":{"B":1}}})",
      R"({"stores":{"R2":{"A":{"availability":{"contract":2.5E+3,"unlocked":1E-2}}}}})",
      R"({"stores":{"R1":{"A":{"availability":{"contract":0.00000000000000000000000000000000000001,"unlocked":1}},"B":{"availability":{"contract":-0.000,"unlocked":1}}}}})",
      R"({"stores":{"R2":{"A":{"availability":{"contract":18446744073709551615,"unlocked":"TrUe"}}},"R1":{"A":{"availability":{"contract":"","unlocked":1}}}}})",
      R"({"":1,"stores":{"":{},"R1":{"":{"availability":1},"A":{"":2,"availability":{"":3,"contract":1,"unlocked":1}}}}})",
  };
  for (const std::string& body : bodies) {
    EXPECT_EQ(answers(scanFlagPairs(body, kShape, kQueries)), answers(walked(body, kQueries)))
        << body;
  }
}

// Random documents with repeated names, odd kinds and every flag form: the scan and the walk
// must agree on every query, including names the document lacks.
TEST(Scan, AgreesWithTheWalkOnRandomDocuments) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  const char* flags[] = {"true",     "false",   "1",    "0",  "-0",  "0.5",  "\"T\"",
                         "\"true\"", "\"yes\"", "null", "{}", "[1]", "\"1\""};
  auto name = [&](char c) { return std::string(1, c) + std::to_string(pick(3)); };
  int setSeen = 0;
  for (int round = 0; round < 500; ++round) {
    std::string body = "{\"stores\":{";
    int stores = pick(6);
    for (int s = 0; s < stores; ++s) {
      body += (s ? ",\"" : "\"") + name('S') + "\":";
      if (pick(8) == 0) {
        body += "[1]";
        continue;
      }
      body += "{";
      int parts = pick(5);
      for (int p = 0; p < parts; ++p) {
        body += (p ? ",\"" : "\"") + name('P') + "\":";
        if (pick(8) == 0) {
          body += "\"x\"";
          continue;
        }
        body += "{\"other\":1,\"availability\":{";
        int members = pick(4);
        for (int m = 0; m < members; ++m) {
          body += m ? "," : "";
          body += pick(2) ? "\"contract\":" : "\"unlocked\":";
          body += flags[pick(13)];
        }
        body += "}}";
      }
      body += "}";
    }
    body += "}}";
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(name('S') + "|" + name('P'));
    std::vector<PairQuery> queries;
    for (const auto& n : names) {
      auto bar = n.find('|');
      queries.push_back({std::string_view(n).substr(0, bar), std::string_view(n).substr(bar + 1)});
    }
    auto expected = walked(body, queries);
    ASSERT_EQ(answers(scanFlagPairs(body, kShape, queries)), answers(expected)) << body;
    for (bool b : expected) setSeen += b;
  }
  EXPECT_GT(setSeen, 50);  // the documents really exercise set pairs
}

}  // namespace
}  // namespace dorrin::json
