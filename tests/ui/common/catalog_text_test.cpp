/*
 * Looks up interface texts by key and language and compares them with the wording expected from
 * the catalog. The tests cover the choice of language, the filling of parameters and what is
 * returned for an unknown key.
 */
#include "kelvo/ui/common/catalog_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::ui {
namespace {

TEST(CatalogTextTest, GivesTheCatalogTextInTheLanguageEitherWayItIsHeld) {
  struct Row {
    const char* language;
    QString expected;
  };
  // Case does not matter, so "ES" reads as Spanish. An unknown or empty language gives the English
  // text.
  const Row rows[] = {
      {"es", QStringLiteral("🎯 Metas de ahorro")}, {"ES", QStringLiteral("🎯 Metas de ahorro")},
      {"en", QStringLiteral("🎯 Savings Goals")},   {"fr", QStringLiteral("🎯 Savings Goals")},
      {"", QStringLiteral("🎯 Savings Goals")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    EXPECT_EQ(catalog_text("goals.title", std::string(row.language)), row.expected);
    EXPECT_EQ(catalog_text("goals.title", QString::fromLatin1(row.language)), row.expected);
  }
}

TEST(CatalogTextTest, FillsParametersAndFallsBackToTheDefaultThenTheKey) {
  EXPECT_EQ(catalog_text("tags.delete.body", QStringLiteral("es"), {}, {{"name", "Café"}}),
            QStringLiteral("¿Eliminar la etiqueta 'Café'?\n\nEsta acción no se puede revertir."));
  // Without parameters the braces stay as the catalog writes them.
  EXPECT_EQ(catalog_text("tags.delete.body", std::string("en")),
            QStringLiteral("Delete tag '{name}'?\n\nThis action cannot be undone."));
  // A default text has its parameters filled too: {n} with 2 gives "Por defecto 2".
  EXPECT_EQ(catalog_text("no.such.key", std::string("es"), "Por defecto {n}", {{"n", 2}}),
            QStringLiteral("Por defecto 2"));
  // With neither an entry nor a default, the key itself comes back.
  EXPECT_EQ(catalog_text("no.such.key", QStringLiteral("en")), QStringLiteral("no.such.key"));
}

}  // namespace
}  // namespace kelvo::ui
