/*
 * Checks expect_error both when it is satisfied and when it has to fail. The failing cases run
 * inside gtest's EXPECT_NONFATAL_FAILURE, which swallows the expected failure and looks for the
 * given text in it, so the wording of each report is pinned here. Where the result matters, the
 * returned pointer is compared with null as well.
 */
#include "support/expect_error.hpp"

#include <gtest/gtest-spi.h>

#include <memory>

#include "kelvo/core/errors.hpp"

namespace kelvo::test {
namespace {

using testing::HasSubstr;

TEST(ExpectError, PassesOnTheTypeAndMessageAndReturnsTheThrownObject) {
  const auto error = expect_error<ValueError>([] { throw EncodingError("bad byte"); }, "bad byte");
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->what(), "bad byte");
  // The thrown object itself, kept alive past the handler: its real kind shows.
  EXPECT_NE(dynamic_cast<const EncodingError*>(error.get()), nullptr);
  EXPECT_NE(expect_error<FileError>([] { throw FileError("row 3 holds more than 1000 bytes"); },
                                    HasSubstr("row 3")),
            nullptr);
}

TEST(ExpectError, NothingThrownFails) {
  // Starts non-null, so the null check below proves that expect_error returned null and not merely
  // that nothing was assigned.
  std::shared_ptr<const ValueError> caught = std::make_shared<ValueError>("not yet run");
  EXPECT_NONFATAL_FAILURE(caught = expect_error<ValueError>([] {}, "Budget 999 not found"),
                          "expected kelvo::ValueError whose message is equal to \"Budget 999 not "
                          "found\", but nothing was thrown");
  EXPECT_EQ(caught, nullptr);
}

TEST(ExpectError, AnotherTypeFailsNamingItWithItsMessage) {
  std::shared_ptr<const ValueError> caught = std::make_shared<ValueError>("not yet run");
  EXPECT_NONFATAL_FAILURE(
      caught =
          expect_error<ValueError>([] { throw RuntimeError("not connected"); }, "not connected"),
      "expected kelvo::ValueError whose message is equal to \"not connected\", but "
      "kelvo::RuntimeError was thrown: \"not connected\"");
  EXPECT_EQ(caught, nullptr);
  // An int carries no message, so the report ends after the type name.
  EXPECT_NONFATAL_FAILURE(expect_error<ValueError>([] { throw 42; }, "m"),
                          "expected kelvo::ValueError whose message is equal to \"m\", but int "
                          "was thrown");
}

TEST(ExpectError, AnotherMessageFailsShowingBoth) {
  EXPECT_NONFATAL_FAILURE(expect_error<ValueError>([] { throw ValueError("Budget 998 not found"); },
                                                   "Budget 999 not found"),
                          "kelvo::ValueError thrown with another message\n"
                          "  expected: is equal to \"Budget 999 not found\"\n"
                          "    actual: \"Budget 998 not found\"");
  // FileNotFoundError is accepted as a FileError, so only the message is at fault; the report
  // still names the type that was thrown.
  EXPECT_NONFATAL_FAILURE(
      expect_error<FileError>([] { throw FileNotFoundError("absent.xlsx"); }, HasSubstr("row 3")),
      "kelvo::FileNotFoundError thrown with another message\n"
      "  expected: has substring \"row 3\"\n"
      "    actual: \"absent.xlsx\"");
}

TEST(ExpectError, ReportsAtTheCallersLine) {
  testing::TestPartResultArray failures;
  int line = 0;
  {
    // Collects failures in the array instead of reporting them, until the block ends. The
    // assertions stand after the block, since inside it their own failures would be collected too.
    const testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // clang-format off
    line = __LINE__; expect_error<ValueError>([] {}, "m");
    // clang-format on
  }
  // Stops the test unless there is exactly one result, because index 0 is read next.
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_THAT(failures.GetTestPartResult(0).file_name(),
              testing::EndsWith("expect_error_test.cpp"));
  EXPECT_EQ(failures.GetTestPartResult(0).line_number(), line);
}

}  // namespace
}  // namespace kelvo::test
