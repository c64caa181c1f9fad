/*
 * Checks the JSON reader from outside: a Document is built from a body, root() gives a Node, and
 * lookups and visits lead from there to text, flags and kinds. Tables of bodies drive the text and
 * flag tests, while separate tests cover whole-document roots, very deep nesting, visiting order,
 * moves and several documents alive together. A body that is not one complete JSON document must
 * read as missing from the root down, even when the part asked for comes before the fault. Absent
 * values show up as a missing Node, so lookups can be chained without a check at each step.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace dorrin::json {
namespace {

// One lookup and its expected outcome. The path is split at dots, so a member whose own name holds
// a dot can't be reached through it: {"a.b":1} read at a.b is missing.
struct TextCase {
  std::string body;
  std::string path;
  std::string text;
  // Needed beside text because a JSON null and an absent member both give empty text: {"a":null}
  // at a is present, {"b":1} at a is missing.
  bool missing;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. The expected values are left out, since a failed EXPECT_EQ prints them itself.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.body << " at " << c.path; }

// GoogleTest needs a distinct name for each case of an instantiation, made of letters, digits and
// underscores. Bodies here often differ only in punctuation, so the index is passed along with the
// text.
std::string textCaseName(const ::testing::TestParamInfo<TextCase>& info) {
  return dorrin::testing::caseName(info.index, info.param.body + " " + info.param.path);
}

// Three instantiations share this fixture: ordinary documents, odd but valid values mixed with
// malformed ones, and bodies that are not valid UTF-8. A new row in any of them is run through
// both ways of building a Document.
class TextRead : public ::testing::TestWithParam<TextCase> {};

// Each body read as a copy and taken over.
TEST_P(TextRead, ReadsValueAtPathAsText) {
  const TextCase& c = GetParam();
  // GetParam() is const and can't be moved from, so the string to be taken over has to be a
  // separate copy.
  std::string taken = c.body;
  const Document docs[] = {Document(std::string_view(c.body)), Document(std::move(taken))};
  for (const Document& doc : docs) {
    // The pointer difference is the index in docs: a failure traced with 0 came from the viewed
    // body, one with 1 from the body taken over.
    SCOPED_TRACE(&doc - docs);
    Node n = doc.root().path(c.path);
    EXPECT_EQ(n.text(), c.text);
    EXPECT_EQ(n.missing(), c.missing);
  }
}

// A number comes back in plain decimal notation, so 2.5e-3 gives 0.0025 and 1.50 gives 1.5, while
// 1e999 fits no double and keeps its spelling. Objects and arrays come back as their source text,
// inner spaces and number spelling included, so 2.0 inside one stays 2.0. A lookup doesn't go back
// to a later duplicate: a.c in {"a":{"b":1},"a":{"c":2}} settles on the first a and is missing.
// The row with a NUL passes length 8, the 7 visible characters plus the NUL, which a plain literal
// would lose.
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
        // Long texts and names, and names that share a beginning.
        TextCase{R"({"a":"0123456789abcdefghij"})", "a", "0123456789abcdefghij", false},
        TextCase{R"({"a":"0123456789abcdefghij\"k\n"})", "a", "0123456789abcdefghij\"k\n", false},
        TextCase{R"({"abcdefgh1":1,"abcdefgh2":2})", "abcdefgh2", "2", false},
        TextCase{R"({"abcdefghABCDEFGX":1,"abcdefghABCDEFGH":2})", "abcdefghABCDEFGH", "2", false},
        TextCase{R"({"abcdefgh":1,"abcdefghi":2})", "abcdefgh", "1", false},
        // Names with escapes, and names asked for that hold a quote or run past the body.
        TextCase{R"({"a\"b":1})", "a\"b", "1", false},
        TextCase{R"({"x\n":1,"x":2})", "x", "2", false},
        TextCase{R"({"a":"b"})", "a\":\"b", "", true},
        TextCase{R"({"a":1,"b":"\"}"})", "b\":\"\\\"}", "", true},
        TextCase{R"({"a":1})", std::string(100, 'a'), "", true},
        // Not one whole JSON document: missing everywhere.
        TextCase{"<html><body>503 Service Unavailable</body></html>", "a", "", true},
        TextCase{"", "a", "", true}, TextCase{R"({"a":1)", "a", "", true},
        TextCase{R"({"a":1,"b":{"c":)", "a", "", true},
        TextCase{R"({"a":1} {"a":2})", "a", "", true}, TextCase{R"({"a":1,})", "a", "", true},
        TextCase{std::string("{\"a\":1}\0", 8), "a", "", true},
        // Stray tokens after a value, balanced by an extra closing bracket at the end.
        TextCase{R"({"a":"x":{"b":1}}})", "a", "", true},
        TextCase{R"({"a":1e999})", "a", "1e999", false}),
    textCaseName);

// Valid JSON that no 64-bit integer or double holds, and strings with a lone surrogate escape:
// they read, and so does everything around them.
INSTANTIATE_TEST_SUITE_P(
    OddValues, TextRead,
    ::testing::Values(
        TextCase{R"({"a":123456789012345678901234567890})", "a", "123456789012345678901234567890",
                 false},
        TextCase{R"({"a":-99999999999999999999})", "a", "-99999999999999999999", false},
        TextCase{R"({"a":1e400})", "a", "1e400", false},
        TextCase{R"({"a":-1E+400})", "a", "-1E+400", false},
        TextCase{R"({"a":1e-400})", "a", "1e-400", false},
        TextCase{R"({"a":0e-400})", "a", "0", false},
        TextCase{R"({"a":5e-324})", "a", "0." + std::string(323, '0') + "5", false},
        TextCase{R"({"updated":123456789012345678901,"a":"kept"})", "a", "kept", false},
        TextCase{R"({"x":[1e400,-1e400],"a":{"b":1e-400}})", "a", R"({"b":1e-400})", false},
        TextCase{R"({"a":"\ud800"})", "a", "\xef\xbf\xbd", false},
        TextCase{R"({"a":"x\udc00y\ud800\ud800"})", "a", "x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd",
                 false},
        TextCase{R"({"a":"\ud800\u0041"})", "a",
                 "\xef\xbf\xbd"
                 "A",
                 false},
        TextCase{R"({"a":"\ud83d\ude00"})", "a", "\xf0\x9f\x98\x80", false},
        TextCase{R"({"\ud800":1,"a":2})", "a", "2", false},
        TextCase{R"({"\ud800":1})", "\xef\xbf\xbd", "1", false},
        // Not JSON all the same: bad escapes, numbers, literals and structure.
        TextCase{R"({"a":"\x"})", "a", "", true}, TextCase{R"({"a":"\u12"})", "a", "", true},
        TextCase{R"({"a\q":1})", "a", "", true}, TextCase{R"({"a":01})", "a", "", true},
        TextCase{R"({"a":1.})", "a", "", true}, TextCase{R"({"a":.5})", "a", "", true},
        TextCase{R"({"a":1e})", "a", "", true}, TextCase{R"({"a":+1})", "a", "", true},
        TextCase{R"({"a":-})", "a", "", true}, TextCase{R"({"a":0x10})", "a", "", true},
        TextCase{R"({"a":1,"b":tru})", "a", "", true},
        TextCase{R"({"a":1,"b":nul})", "a", "", true},
        TextCase{R"({"a":1,"b":truex})", "a", "", true}, TextCase{R"({"a" 1})", "a", "", true},
        TextCase{R"({"a":1 "b":2})", "a", "", true}, TextCase{R"({"a":[1 2]})", "a", "", true},
        TextCase{R"({"a":[1,]})", "a", "", true}, TextCase{R"({"a":[,1]})", "a", "", true},
        TextCase{R"({,"a":1})", "a", "", true}, TextCase{R"({"a":})", "a", "", true},
        TextCase{R"({"a":1}})", "a", "", true}, TextCase{R"({"a":1}])", "a", "", true},
        TextCase{R"({"a":1}[])", "a", "", true}, TextCase{R"({"a":1} 2)", "a", "", true},
        TextCase{R"({"a":x})", "a", "", true}, TextCase{R"({1:2,"a":1})", "a", "", true},
        TextCase{"{\"a\":\"\n\"}", "a", "", true}),
    textCaseName);

// A body that is not valid UTF-8 reads as the WHATWG decoder reads it: each maximal invalid
// sequence is one U+FFFD, and the rest of the document reads as it would.
#define FFFD "\xef\xbf\xbd"
// These bodies are ordinary literals because a raw string would keep \xff as four characters. FFFD
// is a macro so that it joins neighbouring literals at compile time. Example: e2 82 begins a
// three-byte sequence that x breaks off, giving one replacement and then x, whereas 80 may not
// follow e0, so e0 80 80 gives three. The row reading "o" shows that an object's text, too, holds
// the replacements and not the original bytes.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, TextRead,
    ::testing::Values(
        TextCase{"{\"a\":\"\xff\"}", "a", FFFD, false},
        TextCase{"{\"a\":\"x\xffy\\n\",\"b\":1}", "a", "x" FFFD "y\n", false},
        // Valid text between and after invalid bytes is kept as it is.
        TextCase{"{\"a\":\"\xff\",\"b\":\"\xc3\xa9\xfe!\",\"c\":\"\xe4\xb8\xad\"}", "b",
                 "\xc3\xa9" FFFD "!", false},
        TextCase{"{\"a\":\"\xff\",\"b\":\"\xc3\xa9\xfe!\",\"c\":\"\xe4\xb8\xad\"}", "c",
                 "\xe4\xb8\xad", false},
        TextCase{"{\"a\":\"\x80\xbf\"}", "a", FFFD FFFD, false},
        TextCase{"{\"a\":\"\xc3\"}", "a", FFFD, false},
        // A lead byte and the continuation bytes valid after it are one sequence; the byte
        // that breaks it starts afresh.
        TextCase{"{\"a\":\"\xe2\x82x\"}", "a", FFFD "x", false},
        TextCase{"{\"a\":\"\xe2\x82\xe2\x82\xac\"}", "a", FFFD "\xe2\x82\xac", false},
        TextCase{"{\"a\":\"\xf0\x9f\x98\"}", "a", FFFD, false},
        // Overlong forms, surrogates and code points past U+10FFFF: every byte on its own.
        TextCase{"{\"a\":\"\xc0\xaf\"}", "a", FFFD FFFD, false},
        TextCase{"{\"a\":\"\xe0\x80\x80\"}", "a", FFFD FFFD FFFD, false},
        TextCase{"{\"a\":\"\xed\xa0\x80\"}", "a", FFFD FFFD FFFD, false},
        TextCase{"{\"a\":\"\xf4\x90\x80\x80\"}", "a", FFFD FFFD FFFD FFFD, false},
        TextCase{"{\"a\":\"\xf0\x9f\x98\x80\xed\x9f\xbf\xff\"}", "a",
                 "\xf0\x9f\x98\x80\xed\x9f\xbf" FFFD, false},
        // In a name, and in an object read as text.
        TextCase{"{\"\xff\":1,\"a\":2}", "a", "2", false},
        TextCase{"{\"k\xfe\":1}", "k" FFFD, "1", false},
        TextCase{"{\"o\":{\"k\":\"\xff\"}}", "o", "{\"k\":\"" FFFD "\"}", false},
        // A body still has to be JSON once decoded.
        TextCase{"{\"a\":\"\xff\",}", "a", "", true}, TextCase{"{\"a\":\"\xff\"", "a", "", true},
        // Outside a string it is no JSON.
        TextCase{"{\"a\":1}\xff", "a", "", true}, TextCase{"{\"a\":1,\xff\"b\":2}", "a", "", true}),
    textCaseName);
#undef FFFD

// A root may be a bare scalar, and white space around the root is not part of its text. Each
// Document here is a temporary that lives to the end of its full expression, long enough for the
// Node taken from it to be read.
TEST(Document, RootTextOfScalarAndWholeDocument) {
  EXPECT_EQ(Document("  388 ").root().text(), "388");
  EXPECT_EQ(Document(" {\"a\": [1]}\n").root().text(), "{\"a\": [1]}");
  EXPECT_EQ(Document(" \"s\\u0021\" ").root().text(), "s!");
  EXPECT_EQ(Document("1e400").root().text(), "1e400");
  EXPECT_TRUE(Document("null").root().isNull());
  // Several of these start with a complete value, such as "1 2" or "[] []"; what follows must
  // still make the root missing instead of being ignored.
  for (const char* bad : {"nul", "1 2", "\"a\" \"b\"", "\"a\" 1", "true false", "[] []", "{} 1",
                          " ", "-", "\"open", "[1]]"}) {
    EXPECT_TRUE(Document(bad).root().missing()) << bad;
  }
}

// Gives arrays nested to the given depth with the innermost one empty: depth 3 is [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Any depth reads, and what stands beside the deep part is found; a deep body that is not JSON
// still reads as missing.
TEST(Document, NestingOfAnyDepthReads) {
  // Deep enough that code using one call frame per level would be likely to run out of stack.
  constexpr std::size_t kDepth = 1'000'000;
  const std::string deep = nested(kDepth);
  EXPECT_EQ(Document(deep).root().text(), deep);
  std::string objects;
  // With a depth of 2 this builds {"a":{"a":{"b":"x"}}}: the innermost object closes itself, so
  // just as many braces are appended as there were openings here.
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "{\"b\":\"x\"}";
  objects.append(kDepth, '}');
  const Document deepObjects(objects);
  Node inner = deepObjects.root();
  // One step per level lands on the object holding b. Stopping at the first missing Node avoids up
  // to a million useless lookups once a step has failed.
  for (std::size_t i = 0; i < kDepth && !inner.missing(); ++i) inner = inner.member("a");
  EXPECT_EQ(inner.path("b").text(), "x");

  // Deep arrays stand both before y and inside it, so finding z means getting past two of them,
  // and reaching the object with k means getting past one within y.
  const Document beside(R"({"x":)" + deep + R"(,"y":[)" + deep + R"(,{"k":true}],"z":"found"})");
  EXPECT_EQ(beside.root().member("z").text(), "found");
  std::vector<std::string> kinds;
  beside.root().member("y").forEachElement([&](Node value) {
    kinds.push_back(value.isArray() ? "array" : value.member("k").text());
    return true;
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"array", "true"}));

  // Built from a named string: GCC 12 warns falsely (-Wrestrict) on "..." + a temporary.
  const std::string unclosed = nested(kDepth);
  // In turn: no closing brackets, one too many, an outer pair that doesn't match, and an object
  // left open. The failure message gives the size because the bodies run to millions of
  // characters, and the four sizes differ.
  for (const std::string& bad :
       {std::string(kDepth, '['), unclosed + "]", "[" + unclosed + "}", R"({"a":)" + unclosed}) {
    EXPECT_TRUE(Document(bad).root().missing()) << bad.size();
  }
}

struct FlagCase {
  // Raw JSON text for the member, so a string case carries its own quotes. Empty stands for a
  // document without the member.
  std::string value;
  bool set;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.value; }

class FlagRule : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagRule, ReadsMemberByFlagRule) {
  const FlagCase& c = GetParam();
  // A value of 1 becomes {"f":1}. Splicing in an empty value would give {"f":}, which is not JSON
  // and would test a malformed body instead of an absent member.
  Document doc(c.value.empty() ? "{}" : "{\"f\":" + c.value + "}");
  EXPECT_EQ(doc.root().member("f").flag(), c.set) << c.value;
}

// A number is set when it is not exactly zero, whatever a double would make of it: 1e-400 would
// round to zero yet is set, and 0e400 is not. A string is set only when, once unescaped, it is 1,
// t or true in any letter case, with no spaces allowed. Null, containers and an absent member are
// not set.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagRule,
    ::testing::Values(
        FlagCase{"true", true}, FlagCase{"false", false}, FlagCase{"1", true}, FlagCase{"-3", true},
        FlagCase{"0.5", true}, FlagCase{"1e-3", true}, FlagCase{"18446744073709551615", true},
        FlagCase{"123456789012345678901234567890", true}, FlagCase{"1e400", true},
        FlagCase{"-1e400", true}, FlagCase{"1e-400", true}, FlagCase{"0e400", false},
        FlagCase{"-0.000e-400", false}, FlagCase{"0.00000000000000000000000000000001", true},
        FlagCase{"0", false}, FlagCase{"-0", false}, FlagCase{"0.0", false},
        FlagCase{R"("1")", true}, FlagCase{R"("t")", true}, FlagCase{R"("T")", true},
        FlagCase{R"("true")", true}, FlagCase{R"("TRUE")", true}, FlagCase{R"("tRuE")", true},
        FlagCase{R"("0")", false}, FlagCase{R"("yes")", false}, FlagCase{R"("true ")", false},
        FlagCase{R"("")", false}, FlagCase{R"("\u0074")", true}, FlagCase{R"("\ud800")", false},
        FlagCase{"null", false}, FlagCase{"{}", false}, FlagCase{"[1]", false},
        FlagCase{"", false}),
    [](const ::testing::TestParamInfo<FlagCase>& info) {
      // Cases such as 1 and "1" differ only by their quotes, so the index goes in as well to tell
      // them apart.
      return dorrin::testing::caseName(info.index, info.param.value);
    });

TEST(Document, VisitsMembersAndElementsInOrderAndStops) {
  Document doc(R"({"o":{"x":1,"y":[2],"x":3,"z":4},"a":[true,"s",null,{"k":5}]})");
  std::vector<std::string> seen;
  doc.root().member("o").forEachMember([&](std::string_view name, Node value) {
    seen.push_back(std::string(name) + "=" + value.text());
    // Returning false ends the visit. The first x arrives with one entry seen and goes on; the
    // second is the third entry and stops, so z is not visited. Both x members are visited, though
    // a lookup by name finds just the first.
    return name != "x" || seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"x=1", "y=[2]", "x=3"}));

  seen.clear();
  doc.root().member("a").forEachElement([&](Node value) {
    // The marks record the kind next to the text. Null has empty text, so it appears as a lone
    // exclamation mark.
    seen.push_back(value.text() + (value.isNull() ? "!" : "") + (value.isObject() ? "o" : ""));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"true", "s", "!", R"({"k":5}o)"}));

  // Names come unescaped.
  seen.clear();
  Document(R"({"a\"b":1,"c\u0064":2,"e":3})")
      .root()
      .forEachMember([&](std::string_view name, Node) {
        // Copies the name into a string, since the Document is a temporary that is gone before
        // seen is compared.
        seen.emplace_back(name);
        return true;
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"a\"b", "cd", "e"}));

  // Visiting a non-container visits nothing.
  int calls = 0;
  // The comma expression counts the call and then returns true, so a wrong visit would run on and
  // be counted in full.
  doc.root().member("a").forEachMember([&](std::string_view, Node) { return ++calls, true; });
  doc.root().member("o").forEachElement([&](Node) { return ++calls, true; });
  doc.root().member("none").forEachElement([&](Node) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
}

TEST(Document, NodesStayValidWhenTheDocumentMoves) {
  Document first(R"({"stores":{"R1":{"p":{"availability":{"contract":1}}}}})");
  // Taken before the move and read after it, so a Node must not depend on the address of the
  // Document object it came from.
  Node n = first.root().path("stores.R1.p.availability");
  Document moved(std::move(first));
  EXPECT_TRUE(n.member("contract").flag());
  EXPECT_EQ(moved.root().path("stores.R1.p").text(), R"({"availability":{"contract":1}})");
  EXPECT_TRUE(Node().missing());
  EXPECT_FALSE(Node().isObject());
}

// Documents read one after another and alive side by side, large and small, keep their own
// values.
TEST(Document, DocumentsReadOneAfterAnotherAndSideBySideKeepTheirValues) {
  // Every number is followed by a comma, and the closing object makes the last one legal. That
  // gives 20001 elements, the first 20000 equal to their own index.
  std::string large = "[";
  for (int i = 0; i < 20000; ++i) large += std::to_string(i) + ",";
  large += "{\"last\":true}]";
  { EXPECT_FALSE(Document(large).root().missing()); }
  // Built after a large document has been destroyed, and read only after another large and another
  // small one exist. Storage wrongly reused or shared between them would show up as a changed
  // value.
  Document small(R"({"a":{"b":"small"}})");
  Document other(large);
  Document third(R"({"a":{"b":"third"}})");
  EXPECT_EQ(small.root().path("a.b").text(), "small");
  EXPECT_EQ(third.root().path("a.b").text(), "third");
  int count = 0;
  other.root().forEachElement([&](Node value) {
    if (count < 20000) {
      EXPECT_EQ(value.text(), std::to_string(count));
    } else {
      EXPECT_TRUE(value.isObject());
      EXPECT_TRUE(value.member("last").flag());
      EXPECT_EQ(value.text(), R"({"last":true})");
    }
    ++count;
    return true;
  });
  // Guards the checks inside the visitor, which would pass unnoticed if it were not called or the
  // visit ended early.
  EXPECT_EQ(count, 20001);
}

}  // namespace
}  // namespace dorrin::json
