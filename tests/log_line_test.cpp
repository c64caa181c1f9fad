/*
 * Pins down the exact text of time stamps and log lines, then reads a temporary file back to see
 * that the runtime's log writes them unchanged, each with a line break.
 */
#include "log_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "context.h"

namespace dorrin {
namespace {

TEST(TimeStamp, BothFormsZeroPadded) {
  EXPECT_EQ(passTimeStamp({2020, 11, 5, 9, 3, 7}), "2020-11-05 09:03:07");
  EXPECT_EQ(logTimeStamp({2020, 11, 5, 9, 3, 7}), "2020/11/05 09:03:07");
  // The year is padded to four digits as well, so 987 becomes 0987.
  EXPECT_EQ(passTimeStamp({987, 12, 31, 23, 59, 58}), "0987-12-31 23:59:58");
}

TEST(LogLine, TimeStampThenAllErrorsInBrackets) {
  EXPECT_EQ(logLine({2021, 3, 4, 5, 6, 7}, {"Get https://x/a: refused"}),
            "2021/03/04 05:06:07 [Get https://x/a: refused]");
  EXPECT_EQ(logLine({2020, 12, 31, 23, 59, 58}, {"first", "second"}),
            "2020/12/31 23:59:58 [first second]");
}

// The program's log writes each line, with its line break, to the stream it was given.
TEST(LogSink, ProgramLogWritesEachLineToItsStream) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const Runtime runtime = defaultRuntime("https://127.0.0.1:1", {}, stream);
  runtime.log("2021/03/04 05:06:07 [first]");
  runtime.log("2021/03/04 05:06:08 [门店 second]");
  // A stream switched from writing to reading needs a repositioning call in between; this also
  // goes back to the first line.
  std::rewind(stream);
  std::string written;
  for (int c; (c = std::fgetc(stream)) != EOF;) written += static_cast<char>(c);
  std::fclose(stream);
  EXPECT_EQ(written, "2021/03/04 05:06:07 [first]\n2021/03/04 05:06:08 [门店 second]\n");
}

}  // namespace
}  // namespace dorrin
