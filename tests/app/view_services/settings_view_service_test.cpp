/*
 * Checks how user settings are loaded, normalised and saved against a test database. Loading fills
 * gaps with defaults, while saving validates the whole input before writing and returns the state
 * as normalised. The tests compare that state with a later load and with the raw stored values.
 */
#include "kelvo/app/view_services/settings_view_service.hpp"

#include <gtest/gtest.h>

#include "kelvo/core/errors.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/ledger_builder.hpp"

namespace kelvo::app::view_services {
namespace {

class SettingsViewServiceTest : public test::DatabaseTest {
 protected:
  // Both the clearing and the snapshot helper walk this list, so a new setting has to be added
  // here to be covered by the checks.
  static constexpr const char* KEYS[] = {"username",
                                         "language",
                                         "theme",
                                         "default_currency",
                                         "number_thousands_separator",
                                         "number_decimal_separator",
                                         "preferred_model",
                                         "llm_interaction_mode"};

  void clear_settings() {
    for (const char* key : KEYS)
      sql().execute("DELETE FROM settings WHERE key = ?", {std::string(key)});
  }
  // Reads the raw values in the order of the keys. Optionals keep a missing setting distinct from
  // an empty one, so a snapshot also notices a row being created.
  std::vector<std::optional<std::string>> stored() {
    std::vector<std::optional<std::string>> values;
    for (const char* key : KEYS)
      values.push_back(db.setting.get(key));
    return values;
  }
  // The separators are the part that varies. The currency is lower-case so that a save has to turn
  // "eur" into "EUR".
  SettingsInput input(const std::string& thousands, const std::string& decimal) const {
    return {.username = "Ana",
            .language = "en",
            .theme = "light.xml",
            .default_currency = "eur",
            .thousands_sep = thousands,
            .decimal_sep = decimal,
            .preferred_model = "tiny.gguf",
            .interaction_mode = "chat"};
  }

  SettingsViewService service{db};
};

TEST_F(SettingsViewServiceTest, LoadsDefaultsForMissingAndEmptySettings) {
  // Removes the rows themselves, which covers missing settings; the loop further down then stores
  // empty strings and expects the same defaults.
  clear_settings();
  const SettingsViewState defaults{.username = "",
                                   .language = "es",
                                   .theme = "dark_teal.xml",
                                   .default_currency = "USD",
                                   .thousands_sep = ",",
                                   .decimal_sep = ".",
                                   .preferred_model = "",
                                   .interaction_mode = "assistant"};
  EXPECT_EQ(service.load_state(), defaults);
  for (const char* key : KEYS)
    db.setting.set(key, "");
  EXPECT_EQ(service.load_state(), defaults);

  db.setting.set("language", "EN");
  db.setting.set("default_currency", "  ");
  db.setting.set("number_thousands_separator", ",");
  // Written directly, past the check that a save makes. On loading, the thousands separator is
  // kept and the clashing decimal one becomes ".", so numbers stay readable.
  db.setting.set("number_decimal_separator", ",");
  const SettingsViewState read = service.load_state();
  EXPECT_EQ(read.language, "EN");
  EXPECT_EQ(read.default_currency, "USD");
  EXPECT_EQ(read.thousands_sep, ",");
  EXPECT_EQ(read.decimal_sep, ".");
}

TEST_F(SettingsViewServiceTest, SavesTheEightSettingsAndReadsThemBack) {
  const SettingsViewState saved = service.save(input(".", ","));
  EXPECT_EQ(saved, (SettingsViewState{.username = "Ana",
                                      .language = "en",
                                      .theme = "light.xml",
                                      .default_currency = "EUR",
                                      .thousands_sep = ".",
                                      .decimal_sep = ",",
                                      .preferred_model = "tiny.gguf",
                                      .interaction_mode = "chat"}));
  EXPECT_EQ(service.load_state(), saved);
  EXPECT_EQ(db.setting.get("default_currency"), "EUR");

  // A space is an accepted thousands separator and is not trimmed away. A currency of nothing but
  // white space is replaced by USD, and that default is what gets stored.
  SettingsInput cleared = input(" ", ".");
  cleared.preferred_model = "";
  cleared.default_currency = " \t ";
  const SettingsViewState read = service.save(cleared);
  EXPECT_EQ(read.preferred_model, "");
  EXPECT_EQ(read.default_currency, "USD");
  EXPECT_EQ(db.setting.get("default_currency"), "USD");
  EXPECT_EQ(read.thousands_sep, " ");
}

TEST_F(SettingsViewServiceTest, RefusesEqualSeparatorsBeforeWritingAnything) {
  // A valid save first, so the snapshot holds known values that a partial write would alter.
  service.save(input(",", "."));
  const auto before = stored();
  struct Case {
    std::string thousands;
    std::string decimal;
  };
  // "#" is no separator: it falls back to ",", equal to the decimal one.
  for (const Case& c : {Case{".", "."}, Case{"#", ","}, Case{"'", "'"}}) {
    SettingsInput changed = input(c.thousands, c.decimal);
    // The name differs from the stored one, so writing even this setting before the separators are
    // checked would change the snapshot.
    changed.username = "Changed";
    SCOPED_TRACE(std::string("'") + c.thousands + "' and '" + c.decimal + "'");
    test::expect_error<ValueError>([&] { service.save(changed); },
                                   "Thousands and decimal separators must be different.");
    EXPECT_EQ(stored(), before);
  }

  // The same "#" is accepted when its fallback does not clash with the decimal separator, and the
  // fallback "," is stored in its place.
  const SettingsViewState fallback = service.save(input("#", "."));
  EXPECT_EQ(fallback.thousands_sep, ",");
  EXPECT_EQ(fallback.decimal_sep, ".");
  EXPECT_EQ(db.setting.get("number_thousands_separator"), ",");
}

}  // namespace
}  // namespace kelvo::app::view_services
