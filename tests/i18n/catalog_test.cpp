/*
 * Pins the built-in text catalog to committed data and to rules that hold across its entries. Most
 * tests walk catalog() in its own order; those that look texts up by key first build the index of
 * by_key(), which points into the entries. The key list, the group table and several counts are
 * fixed, so one change to the catalog can mean updating more than one of them. The last test asks
 * tr() what a key outside the catalog shows.
 */
#include "kelvo/i18n/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kelvo/i18n/i18n.hpp"

namespace kelvo::i18n {
namespace {

const std::string DATA_DIR = KELVO_I18N_TEST_DATA;

// EXPECT rather than ASSERT, because ASSERT needs a function returning void. A file that does not
// open gives an empty list, which the caller's size check then stops at.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty())
      lines.push_back(line);
  }
  return lines;
}

// The field names a text carries: "{name}" or "{name:spec}", with "{{" and
// "}}" read as literal braces.
std::set<std::string> field_names(std::string_view text) {
  std::set<std::string> names;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Steps over the second brace, which would otherwise open a field: "{{x}} {n}" gives only "n".
    if (text[pos] == '{' && pos + 1 < text.size() && text[pos + 1] == '{') {
      ++pos;
    } else if (text[pos] == '{') {
      const std::size_t close = text.find('}', pos);
      const std::string_view field = text.substr(pos + 1, close - pos - 1);
      // Without a colon find() gives npos and substr() takes the whole field; "ratio:.2f" is cut
      // to "ratio".
      names.emplace(field.substr(0, field.find(':')));
      pos = close;
    }
  }
  return names;
}

std::map<std::string_view, const CatalogEntry*> by_key() {
  // Holds pointers to the entries, not copies, so it counts on catalog() handing out entries that
  // outlive this call. For a repeated key emplace() would keep the first; the key list test rules
  // repeats out.
  std::map<std::string_view, const CatalogEntry*> map;
  for (const auto& entry : catalog())
    map.emplace(entry.key, &entry);
  return map;
}

TEST(Catalog, KeysAreTheCommittedListInCatalogOrder) {
  const auto expected = read_lines(DATA_DIR + "/catalog_keys.txt");
  ASSERT_EQ(expected.size(), 1343u);
  std::vector<std::string> actual;
  for (const auto& entry : catalog())
    actual.emplace_back(entry.key);
  EXPECT_EQ(actual, expected);
  // The comparison above would pass if the list and the catalog repeated the same key. A set drops
  // repeats, so its size would then fall short.
  EXPECT_EQ(std::set<std::string>(actual.begin(), actual.end()).size(), actual.size());
}

TEST(Catalog, FortyOneGroupsWithTheirCounts) {
  // The counts add up to the 1343 keys of the committed list, so a new key changes its group's
  // count here as well as that list.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"nav", 11},        {"menu", 54},       {"tools", 84},        {"budget", 118},
      {"dialog", 190},    {"language", 2},    {"settings", 35},     {"status", 8},
      {"chat", 96},       {"app", 2},         {"common", 36},       {"file", 11},
      {"import", 35},     {"export", 4},      {"transactions", 71}, {"model", 5},
      {"tag_manager", 7}, {"tag", 15},        {"selection", 4},     {"validation", 1},
      {"accounts", 18},   {"categories", 31}, {"tags", 8},          {"recurring", 13},
      {"goals", 29},      {"view", 2},        {"dashboard", 10},    {"col", 7},
      {"btn", 13},        {"report", 5},      {"kelvo", 107},       {"filter", 12},
      {"reports", 67},    {"prompt", 3},      {"quick", 8},         {"setup", 45},
      {"feedback", 21},   {"db", 79},         {"error", 8},         {"reconciliation", 46},
      {"mobile", 22},
  };
  // Groups in order of first appearance; each group's keys stand together.
  std::vector<std::pair<std::string, std::size_t>> actual;
  for (const auto& entry : catalog()) {
    // The part before the first dot: "kelvo.analysis.ytd.short" belongs to "kelvo". A key without
    // a dot is its own group.
    const std::string group(entry.key.substr(0, entry.key.find('.')));
    // Looks at the last group only, so a key that strays from its group opens a second row of the
    // same name: nav, menu, nav would give three rows and fail.
    if (actual.empty() || actual.back().first != group) {
      actual.emplace_back(group, 0);
    }
    ++actual.back().second;
  }
  EXPECT_EQ(actual, expected);
}

TEST(Catalog, TextsAreNonEmptyAndNameTheSameFieldsInBothLanguages) {
  std::size_t with_fields = 0;
  for (const auto& entry : catalog()) {
    EXPECT_FALSE(entry.en.empty()) << entry.key;
    EXPECT_FALSE(entry.es.empty()) << entry.key;
    const auto fields = field_names(entry.en);
    // Compared as sets of names, so order, repeats and specs may differ between the languages. A
    // field named in just one of them would make tr() throw a KeyError in that language for
    // callers who pass only the other's fields.
    EXPECT_EQ(fields, field_names(entry.es)) << entry.key;
    if (!fields.empty())
      ++with_fields;
  }
  EXPECT_EQ(with_fields, 280u);
}

TEST(Catalog, IdenticalTextsAndLineBreaks) {
  std::vector<std::string_view> identical;
  std::size_t with_breaks = 0;
  for (const auto& entry : catalog()) {
    if (entry.en == entry.es)
      identical.push_back(entry.key);
    const bool en_breaks = entry.en.find('\n') != std::string_view::npos;
    const bool es_breaks = entry.es.find('\n') != std::string_view::npos;
    EXPECT_EQ(en_breaks, es_breaks) << entry.key;
    if (en_breaks)
      ++with_breaks;
  }
  EXPECT_EQ(identical.size(), 27u);
  // The count alone would still hold if one identical pair replaced another, so three of them are
  // checked by key.
  for (const std::string_view key : {"app.name", "kelvo.analysis.ytd.short", "reports.col.real"}) {
    EXPECT_NE(std::find(identical.begin(), identical.end(), key), identical.end()) << key;
  }
  EXPECT_EQ(with_breaks, 28u);
}

// Every text given word for word where the key is specified, byte for byte.
// An entry without "es" pins the English text only.
TEST(Catalog, QuotedTextsByteForByte) {
  std::ifstream in(DATA_DIR + "/quoted_texts.json");
  ASSERT_TRUE(in);
  const auto fixture = nlohmann::json::parse(in);
  // Without a lower bound a fixture cut short would pass, as the loop would have little or nothing
  // to compare.
  ASSERT_GT(fixture.size(), 900u);
  const auto entries = by_key();
  for (const auto& item : fixture) {
    const auto key = item.at("key").get<std::string>();
    const auto found = entries.find(key);
    ASSERT_NE(found, entries.end()) << key;
    EXPECT_EQ(found->second->en, item.at("en").get<std::string>()) << key;
    if (item.contains("es")) {
      EXPECT_EQ(found->second->es, item.at("es").get<std::string>()) << key;
    }
  }
}

TEST(Catalog, SpecialCharactersSurviveTheBuild) {
  const auto entries = by_key();
  // Characters easily mistaken for others, such as the em space and the en dash, are spelled as
  // escapes. Blanks at either end of a text count too: "spent 0 on " must keep its last one.
  const struct {
    const char* key;
    const char* en;
    const char* es;
  } cases[] = {
      // Gear, variation selector, three blanks.
      {"nav.settings", "\u2699\uFE0F   Settings", "\u2699\uFE0F   Ajustes"},
      {"nav.dashboard", "\U0001F3E0  Dashboard", "\U0001F3E0  Panel"},
      {"quick.template.add_expense", "spent 0 on ", "gaste 0 en "},
      {"chat.report.line.net", "  Net: {amount}", "  Balance: {amount}"},
      {"kelvo.analysis.loading", "### KELVO Advisor\n\nAnalyzing your data\u2026",
       "### KELVO Advisor\n\nAnalizando tus datos\u2026"},
      // The Spanish welcome bar stands between two em spaces.
      {"status.welcome", "Welcome, {username} | 100% offline - no data leaves your device.",
       "Bienvenido, {username}\u2003|\u2003100% offline \u2013 tus datos no salen de tu "
       "dispositivo."},
      // Texts given twice end with the later wording.
      {"goals.dialog.name.placeholder", "Goal name... (e.g. Trip to Europe)",
       "Nombre de la meta... (p. ej. Viaje a Europa)"},
      {"goals.contribute.dialog.title", "Contribute to: {name}", "Contribuir a: {name}"},
      {"goals.contribute.dialog.amount", "Amount to Contribute:", "Monto a contribuir:"},
      {"dialog.account.type.credit", "Credit card", "Tarjeta de cr\u00e9dito"},
  };
  for (const auto& c : cases) {
    const auto found = entries.find(c.key);
    ASSERT_NE(found, entries.end()) << c.key;
    EXPECT_EQ(found->second->en, c.en) << c.key;
    EXPECT_EQ(found->second->es, c.es) << c.key;
  }
  const auto markup = entries.at("chat.diagnostics.body");
  EXPECT_NE(markup->en.find("<code>kelvo --model /path/to/model.gguf</code>"), std::string::npos);
  EXPECT_EQ(entries.at("chat.parser.error")->en,
            "Sorry, I couldn't process your request. Please try something like:\n"
            "  - \"received 500 salary\"\n  - \"spent 30 on groceries\"\n  - \"report\"");
}

// Keys built at run time from a member name must exist for every member.
TEST(Catalog, RuntimeKeyFamiliesAreComplete) {
  const auto entries = by_key();
  std::vector<std::string> keys;
  // Each name is joined to its prefix: "tools.freq." and "monthly" make "tools.freq.monthly". The
  // names are listed by hand, so a new member is covered only once it is added here.
  for (const char* f : {"monthly", "quarterly", "semiannual", "annual"}) {
    keys.push_back(std::string("tools.freq.") + f);
  }
  for (const char* m : {"french", "german"})
    keys.push_back(std::string("tools.loan.method.") + m);
  for (const char* c : {"id", "date", "type", "amount", "account_name", "category", "subcategory",
                        "payment_method", "description", "note", "receipt_path", "tags"}) {
    keys.push_back(std::string("transactions.column.") + c);
  }
  for (const auto& key : keys)
    EXPECT_TRUE(entries.count(key)) << key;
}

// Some pages look texts up under keys that must stay out of the catalog, so
// their Spanish default shows in both languages.
TEST(Catalog, KeysLeftOutShowTheirDefault) {
  const char* const absent[] = {
      "mobile.sync.zeroconf.enabled",
      "mobile.sync.zeroconf.disabled",
  };
  const auto entries = by_key();
  for (const char* key : absent) {
    EXPECT_FALSE(entries.count(key)) << key;
    // Tried in both languages, because a catalog entry would win over the default and English
    // would no longer show the Spanish text.
    EXPECT_EQ(tr(key, "en", "Texto por defecto"), "Texto por defecto") << key;
    EXPECT_EQ(tr(key, "es", "Texto por defecto"), "Texto por defecto") << key;
  }
}

}  // namespace
}  // namespace kelvo::i18n
