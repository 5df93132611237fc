/*
 * Gives the executor tests a ledger to work on and the two inputs the executor takes: a validated
 * action record and the rules' reading of the typed sentence. A test seeds the language first and
 * creates its accounts afterwards, because seeding removes the accounts it finds in the ledger.
 * The record builders are layered: an expense is a recording with a fixed action, and a recording
 * passes through the real validator before the executor sees it.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/ai/normalizer.hpp"
#include "kelvo/ai/schema_contract.hpp"
#include "kelvo/ai/validator.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/seed.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::test {

// A temporary ledger with the default categories of one language and no
// accounts until the test creates them.
class ExecutorTest : public DatabaseTest {
 protected:
  void seed(const std::string& language) {
    db.setting.set("language", language);
    db::ensure_default_categories(db.backend(), language, true);
    for (const db::AccountRecord& a : db.account.list())
      db.account.remove(a.id);
  }

  std::int64_t account(const std::string& name, const std::string& type = "bank",
                       bool is_default = false) {
    return db.account.create({.name = name, .account_type = type, .is_default = is_default}).id;
  }

  std::string balance(std::int64_t account_id) {
    return db.account.get(account_id)->balance.to_string();
  }

  std::int64_t transaction_count() { return count("SELECT COUNT(*) FROM transactions"); }

  // The rules' reading of a sentence in this book, as the pipeline hands it
  // to the executor.
  ai::SentenceReading reading_of(const std::string& text) {
    return ai::read_sentence(ai::normalise(text), text, ai::reading_context(db, text));
  }

  // A record as the validator hands it over.
  static Json validated(const Json& fields, const std::string& currency = "USD") {
    Json raw = ai::empty_action_record();
    for (const auto& [key, value] : fields.items())
      raw[key] = value;
    const ai::ValidationResult result = ai::validate(raw, currency);
    // A failed expectation does not end the test, so an invalid record is returned as built
    // instead of being read out of an empty result.
    EXPECT_TRUE(result.valid) << result.error.value_or("") << " for " << raw.dump();
    return result.valid ? *result.action : raw;
  }

  static Json recording(const std::string& action, const Json& description, double amount,
                        const Json& category = nullptr, const Json& account = nullptr) {
    // The rate of 1.0 and the equal amounts mean no conversion; a test about another currency has
    // to call validated with its own fields.
    return validated({{"action", action},
                      {"amount", amount},
                      {"description", description},
                      {"category", category},
                      {"account", account},
                      {"exchange_rate", 1.0},
                      {"converted_amount", amount}});
  }
  static Json expense(const Json& description, double amount, const Json& category = "expense",
                      const Json& account = nullptr) {
    return recording("add_expense", description, amount, category, account);
  }
};

}  // namespace kelvo::test
