#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/ai/regex.hpp"

namespace kelvo::ai {

// Regular-expression fragments for one side (income or expense). A strong
// fragment speaks for its side on its own; a weak one only when nothing
// speaks for the other side.
struct WordLists {
  std::vector<std::string> strong = {};
  std::vector<std::string> weak = {};
};

// The income and expense words of one language.
struct LanguageCatalog {
  std::string lang;  // "en", "es", "pt"
  WordLists income = {};
  WordLists expense = {};
};

// The four unions the signal stage searches with. Every text a strong
// pattern finds is also found by the base pattern of its side.
struct VocabularyPatterns {
  Regex income_strong;
  Regex income_base;  // strong, then weak
  Regex expense_strong;
  Regex expense_base;  // strong, then weak
};

// The built-in catalogs: English, Spanish, Portuguese, in that order.
const std::vector<LanguageCatalog>& builtin_catalogs();

// Joins the catalogs' fragments, in order, into the four unions
// "\b(?:a|b|...)\b". A fragment repeated within one list is kept once, where
// it first appears. An empty list gives a pattern that never matches.
VocabularyPatterns build_patterns(const std::vector<LanguageCatalog>& catalogs);

// Catalogs by language tag, with their compiled unions. Registering rebuilds
// the unions; a reader holds on to the unions it took, so a registration never
// changes a sentence being read.
class LanguageRegistry {
 public:
  // The built-in catalogs.
  LanguageRegistry();
  explicit LanguageRegistry(std::vector<LanguageCatalog> catalogs);

  // Replaces the catalog of the same tag in its place, or appends it.
  void register_language(LanguageCatalog catalog);
  std::vector<std::string> get_registered_languages() const;
  std::vector<LanguageCatalog> catalogs() const;
  std::shared_ptr<const VocabularyPatterns> patterns() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LanguageCatalog> catalogs_;
  std::shared_ptr<const VocabularyPatterns> patterns_;
};

// The process-wide registry the parser reads.
LanguageRegistry& language_registry();

// The same operations on the process-wide registry.
VocabularyPatterns build_patterns();
void register_language(LanguageCatalog catalog);
std::vector<std::string> get_registered_languages();

}  // namespace kelvo::ai
