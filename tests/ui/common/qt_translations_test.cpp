/*
 * Installs Qt's own translations and reads the effect off a standard Cancel button. The
 * translators belong to the application, so the fixture returns to English after each test.
 */
#include "kelvo/ui/common/qt_translations.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "support/temp_dir.hpp"

namespace kelvo::ui {
namespace {

// Builds a new box on every call, so the text is looked up with the translators installed at that
// moment.
QString cancel_text() {
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

class QtTranslationsTest : public ::testing::Test {
 protected:
  ~QtTranslationsTest() override { install_qt_translations(QStringLiteral("en")); }
};

TEST_F(QtTranslationsTest, TheStandardButtonsFollowTheLanguageBothWays) {
  if (!QFileInfo::exists(QDir(qt_translations_folder()).filePath(QStringLiteral("qtbase_es.qm"))))
    GTEST_SKIP() << "Qt's Spanish translations are not installed";
  ASSERT_EQ(cancel_text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(install_qt_translations(QStringLiteral("es")));
  EXPECT_EQ(cancel_text(), QStringLiteral("Cancelar"));
  // A second call replaces the first rather than stacking on it.
  EXPECT_TRUE(install_qt_translations(QStringLiteral("es")));
  // Spanish was installed twice. Had the second stacked on the first, removing one would leave
  // "Cancelar" on the button. False here means that no translation is in use, not that the call
  // failed.
  EXPECT_FALSE(install_qt_translations(QStringLiteral("en")));
  EXPECT_EQ(cancel_text(), QStringLiteral("Cancel"));
  // An unknown language is English, as the program reads the setting.
  EXPECT_FALSE(install_qt_translations(QStringLiteral("fr")));
  EXPECT_EQ(cancel_text(), QStringLiteral("Cancel"));
}

TEST_F(QtTranslationsTest, WithoutTheTranslationsQtStaysInEnglish) {
  const test::TempDir empty;
  // The second argument replaces the default folder, so Spanish is asked for but no file is found.
  EXPECT_FALSE(
      install_qt_translations(QStringLiteral("es"), QString::fromStdString(empty.path().string())));
  EXPECT_EQ(cancel_text(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace kelvo::ui
