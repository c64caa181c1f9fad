// A suite whose set-up fails, run by the test `gtest_failed_set_up_fails` (tests/CMakeLists.txt).

#include <gtest/gtest.h>

namespace {

class SetUpFails : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ADD_FAILURE() << "no service"; }
};

TEST_F(SetUpFails, WouldPass) {}

}  // namespace
