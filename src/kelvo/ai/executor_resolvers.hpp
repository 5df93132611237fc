#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvo/ai/sentence_reading.hpp"
#include "kelvo/core/json_text.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/db/records/account.hpp"
#include "kelvo/db/records/category.hpp"

namespace kelvo::db {
class Database;
}

namespace kelvo::ai {

// Account types an account look-up may be narrowed to ("bank", "cash",
// "credit"); nothing means every type.
using AccountTypes = std::optional<std::vector<std::string>>;

// The language of the executor's replies: the stored interface language (the
// `language` setting, "en" when it is missing), not the sentence's language.
std::string interface_language(db::Database& db);
// The user's number format (the two separator settings).
core::NumberFormatConfig book_number_format(db::Database& db);

// What a sentence is read with in the user's book: today, dates day first
// in a Spanish book, the book's number format and currency, the accounts
// the typed sentence names and the names of the credit cards.
ReadingContext reading_context(db::Database& db, std::string_view typed);

// Finds the account a sentence is about, through the account facade.
class ExecutorAccountResolver {
 public:
  explicit ExecutorAccountResolver(db::Database& db) : db_(db) {}

  // The accounts named in the text, in order of first mention; none for an
  // empty or absent text.
  std::vector<db::AccountRecord> mentioned_accounts(const std::optional<std::string>& text,
                                                    const AccountTypes& account_types = {}) const;

  // The account of that name (any case) when its type fits; an account of
  // that name but another type gives nothing. Without such a name, the one
  // account the name text mentions, if exactly one.
  std::optional<db::AccountRecord> resolve_known_account(
      const std::optional<std::string>& name, const AccountTypes& account_types = {}) const;

  // The default account when its type fits, else the only account of the
  // given types, else nothing.
  std::optional<db::AccountRecord> default_account(const AccountTypes& account_types = {}) const;

  // The named account, else the one account the raw text mentions, else the
  // default account, with the name to show for it. ValueError with the
  // catalog's account message when none fits.
  std::pair<std::string, db::AccountRecord> resolve_account(
      const std::optional<std::string>& name, const std::optional<std::string>& raw_text,
      const AccountTypes& account_types = {}) const;
  // The same with the accounts a sentence was read to name, in place of
  // the text that names them; `shown` is what the message names when no
  // account fits and `name` is nothing (the record's description).
  std::pair<std::string, db::AccountRecord> resolve_account(
      const std::optional<std::string>& name, const std::vector<db::AccountRecord>& mentioned,
      const AccountTypes& account_types, const std::optional<std::string>& shown) const;

 private:
  db::Database& db_;
};

// The canonical names (one English, one Spanish, both folded) of the default
// categories a folded word or phrase stands for.
using SynonymNames = std::array<std::string_view, 2>;
// Every synonym key with the names it maps to.
const std::unordered_map<std::string_view, SynonymNames>& category_synonyms();

// Picks the category a loose name means: exact folded name, then the
// synonym table, then the most similar name above a threshold.
class CategoryMatcher {
 public:
  static constexpr double MATCH_THRESHOLD = 0.6;
  static constexpr std::size_t MIN_INPUT_LENGTH = 3;

  // The best category of the list for the name, or nothing.
  std::optional<db::CategoryRecord> best_match(
      std::string_view name, const std::vector<db::CategoryRecord>& categories) const;

  // How alike two folded texts are, from 0 to 1; `a` is the input.
  static double similarity(std::string_view a, std::string_view b);
};

// Finds the ledger category an action record's category names.
class ExecutorCategoryResolver {
 public:
  explicit ExecutorCategoryResolver(db::Database& db, CategoryMatcher matcher = {})
      : db_(db), matcher_(matcher) {}

  // The stored name of the category the record's `category` means, looked
  // up among categories of `category_type` ("income" or "expense") first,
  // then of any type by exact name, then by the matcher; nothing when the
  // record names no category or none fits.
  std::optional<std::string> resolve_category(const Json& action,
                                              const std::string& category_type) const;
  // The subcategory of `stored` the sentence's word names ("luz" under
  // utilities), else `stored` itself.
  std::string narrowed(const std::string& stored, const std::optional<std::string>& word,
                       const std::string& category_type) const;

 private:
  db::Database& db_;
  CategoryMatcher matcher_;
};

}  // namespace kelvo::ai
