#include "log_line.h"

#include <gtest/gtest.h>

#include "context.h"
#include "fakes.h"

namespace dorrin {
namespace {

TEST(TimeStamp, BothFormsZeroPadded) {
  EXPECT_EQ(passTimeStamp({2020, 11, 5, 9, 3, 7}), "2020-11-05 09:03:07");
  EXPECT_EQ(logTimeStamp({2020, 11, 5, 9, 3, 7}), "2020/11/05 09:03:07");
  EXPECT_EQ(passTimeStamp({987, 12, 31, 23, 59, 58}), "0987-12-31 23:59:58");
}

TEST(LogLine, TimeStampThenAllErrorsInBrackets) {
  testing::FakeWorld world;
  Context ctx;
  ctx.runtime = world.runtime();
  world.setTime({2021, 3, 4, 5, 6, 7});
  writeLogLine(ctx, {"Get https://x/a: refused"});
  world.setTime({2020, 12, 31, 23, 59, 58});
  writeLogLine(ctx, {"first", "second"});
  EXPECT_EQ(world.logLines(),
            (std::vector<std::string>{"2021/03/04 05:06:07 [Get https://x/a: refused]",
                                      "2020/12/31 23:59:58 [first second]"}));
}

}  // namespace
}  // namespace dorrin
