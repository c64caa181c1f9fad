// The main of the GoogleTest programs: GoogleTest's own, and a set-up that fails fails the tests.
//
// When a suite's SetUpTestSuite reports a failure, GoogleTest skips every test of the suite and
// fails only the program. CTest runs each test on its own and counts a test whose output says it
// was skipped as skipped whatever the exit status, so a suite that could not be set up would pass
// the run. This listener makes each of those tests fail instead, naming the cause.

#include <gtest/gtest.h>

namespace {

class FailedSetUpFailsTheTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "the set-up of " << test.test_suite_name()
                    << " failed (see above), so this test could not run";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // After GoogleTest's printer, which must see every result, as the listeners' rules ask.
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailedSetUpFailsTheTest);
  return RUN_ALL_TESTS();
}
