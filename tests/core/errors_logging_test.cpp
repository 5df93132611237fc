#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/version.hpp"

namespace kelvo {
namespace {

template <class Caught, class Thrown>
bool caught_as() {
  try {
    throw Thrown("m");
  } catch (const Caught&) {
    return true;
  } catch (...) {
    return false;
  }
}

TEST(Errors, KindsAndTheirBases) {
  EXPECT_TRUE((caught_as<ValueError, BudgetValidationError>()));
  EXPECT_TRUE((caught_as<BudgetError, BudgetValidationError>()));
  EXPECT_TRUE((caught_as<std::exception, BudgetValidationError>()));
  EXPECT_TRUE((caught_as<Error, BudgetValidationError>()));
  EXPECT_FALSE((caught_as<ValueError, DuplicateBudgetCodeError>()));
  EXPECT_TRUE((caught_as<BudgetError, DuplicateBudgetCodeError>()));
  EXPECT_TRUE((caught_as<CategoryError, DuplicateCategoryNameError>()));
  EXPECT_TRUE((caught_as<TagError, DuplicateTagNameError>()));
  EXPECT_TRUE((caught_as<RuntimeError, DatabaseSchemaError>()));
  EXPECT_TRUE((caught_as<RuntimeError, MasterDataSyncConflictError>()));
  EXPECT_TRUE((caught_as<RuntimeError, DownloadCancelledError>()));
  EXPECT_TRUE((caught_as<DatabaseError, IntegrityError>()));
  EXPECT_TRUE((caught_as<DatabaseError, OperationalError>()));
  EXPECT_FALSE((caught_as<ValueError, OverflowError>()));
  EXPECT_TRUE((caught_as<ArithmeticError, OverflowError>()));
  EXPECT_TRUE((caught_as<ValueError, EncodingError>()));
  EXPECT_TRUE((caught_as<LookupError, KeyError>()));
  EXPECT_TRUE((caught_as<FileError, FileNotFoundError>()));
  EXPECT_FALSE((caught_as<ValueError, RuntimeError>()));

  const BudgetValidationError e("Year out of range");
  EXPECT_STREQ(e.what(), "Year out of range");
  EXPECT_EQ(e.message(), "Year out of range");
}

TEST(Logging, LineFormatLevelsAndCapture) {
  const core::Logger log("kelvo.test");
  core::LogCapture capture;
  log.info("value {} of {}", 1, "two");
  log.debug("hidden at the default level");
  ASSERT_EQ(capture.records().size(), 1u);
  const core::LogRecord r = capture.records()[0];
  EXPECT_EQ(r.message, "value 1 of two");
  EXPECT_TRUE(std::regex_match(
      r.line,
      std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} INFO kelvo\.test: value 1 of two)")))
      << r.line;

  core::set_log_level(core::LogLevel::Debug);
  log.debug("now shown");
  core::set_log_level(core::LogLevel::Info);
  EXPECT_EQ(capture.records(core::LogLevel::Debug).size(), 1u);

  // Lines from several threads all arrive, whole.
  capture.clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i)
        log.warning("t{} i{}", t, i);
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(capture.records(core::LogLevel::Warning).size(), 200u);
}

TEST(Version, FromTheBuild) {
  EXPECT_TRUE(std::regex_match(APP_VERSION, std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_STREQ(PACKAGE_NAME, "kelvo-personal-finance-assistant");
}

}  // namespace
}  // namespace kelvo
