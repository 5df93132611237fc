/*
 * Checks rules that depend only on their input: window and dialog sizes from the available screen
 * area, the mascot picture from a date, and the icon file from what a folder holds. The last test
 * reads the project's own pictures, so a missing or unreadable one fails here.
 */
#include "kelvo/ui/common/layout_rules.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "support/temp_dir.hpp"

namespace kelvo::ui {
namespace {

// The window takes 85% of the width and 88% of the height, at most 1180 x 720, which is also the
// size when no screen is known. For 1280 x 800 that is 1088 x 704. For 1920 x 1080 it would be
// 1632 x 950, so both sides are capped.
TEST(WindowSize, FollowsTheAvailableArea) {
  EXPECT_EQ(compute_window_size(std::nullopt), QSize(1180, 720));
  EXPECT_EQ(compute_window_size(QSize(1280, 800)), QSize(1088, 704));
  EXPECT_EQ(compute_window_size(QSize(1920, 1080)), QSize(1180, 720));
  EXPECT_EQ(compute_window_size(QSize(800, 600)), QSize(680, 528));
  // 1001 * 0.85 = 850.85 and 1001 * 0.88 = 880.88: the fraction is dropped.
  EXPECT_EQ(compute_window_size(QSize(1001, 1001)), QSize(850, 720));
}

TEST(DialogSize, TheOwnSizeWhereItFitsElseNineTenthsOfTheScreen) {
  // The calculators on a 1280 x 800 screen: as wide as they ask, 720 high.
  EXPECT_EQ(compute_dialog_size(QSize(980, 760), QSize(1280, 800)), QSize(980, 720));
  // Each side is limited by itself to nine tenths of the screen. 1280 x 800 allows 1152 x 720, so
  // a width of 1080 stays and a height of 780 becomes 720.
  EXPECT_EQ(compute_dialog_size(QSize(1080, 780), QSize(1280, 800)), QSize(1080, 720));
  EXPECT_EQ(compute_dialog_size(QSize(1180, 720), QSize(1280, 800)), QSize(1152, 720));
  EXPECT_EQ(compute_dialog_size(QSize(1080, 760), QSize(1920, 1080)), QSize(1080, 760));
  EXPECT_EQ(compute_dialog_size(QSize(1080, 760), QSize(800, 600)), QSize(720, 540));
  EXPECT_EQ(compute_dialog_size(QSize(1080, 760), std::nullopt), QSize(1080, 760));
}

TEST(MascotPicture, SeasonsByDate) {
  // The dates lie on both sides of each change. The Halloween picture runs past the end of its
  // month, from 24 October to 1 November.
  const std::vector<std::pair<QDate, const char*>> cases{
      {{2025, 1, 1}, "brenvo-new-year.png"},
      {{2025, 1, 7}, "brenvo-new-year.png"},
      {{2025, 1, 8}, "brenvo.png"},
      {{2025, 8, 31}, "brenvo.png"},
      {{2025, 9, 1}, "brenvo-patria.png"},
      {{2025, 9, 30}, "brenvo-patria.png"},
      {{2025, 10, 1}, "brenvo.png"},
      {{2025, 10, 23}, "brenvo.png"},
      {{2025, 10, 24}, "brenvo-halloween.png"},
      {{2025, 10, 31}, "brenvo-halloween.png"},
      {{2025, 11, 1}, "brenvo-halloween.png"},
      {{2025, 11, 2}, "brenvo.png"},
      {{2025, 12, 14}, "brenvo.png"},
      {{2025, 12, 15}, "brenvo-christmas.png"},
      {{2025, 12, 31}, "brenvo-christmas.png"},
  };
  for (const auto& [date, name] : cases) {
    EXPECT_EQ(brenvo_asset_name(date), QString::fromLatin1(name)) << qPrintable(date.toString());
  }
}

TEST(AppIcon, FirstExistingFileInOrder) {
  test::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_EQ(resolve_app_icon_path(folder), std::nullopt);
  // Creates an empty file, since its existence alone decides. Each call below adds a file that
  // ranks above those already there, so the expected answer moves on every time.
  auto touch = [&](const char* name) {
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  };
  touch("scalable.svg");
  EXPECT_EQ(resolve_app_icon_path(folder), folder + QStringLiteral("/scalable.svg"));
  touch("256x256.png");
  EXPECT_EQ(resolve_app_icon_path(folder), folder + QStringLiteral("/256x256.png"));
  touch("kelvo.ico");
  EXPECT_EQ(resolve_app_icon_path(folder), folder + QStringLiteral("/kelvo.ico"));
}

TEST(AppIcon, TheProjectShipsEveryPicture) {
  const QString folder = QString::fromLatin1(KELVO_SOURCE_ICONS);
  for (const char* name :
       {"256x256.png", "scalable.svg", "brenvo.png", "brenvo-new-year.png", "brenvo-patria.png",
        "brenvo-halloween.png", "brenvo-christmas.png", "TarselLogoSmall.png"}) {
    // A QImage is null when the file is missing and also when it cannot be decoded. The SVG
    // therefore needs Qt's SVG image plugin where the tests run.
    EXPECT_FALSE(QImage(folder + QLatin1Char('/') + QString::fromLatin1(name)).isNull()) << name;
  }
}

}  // namespace
}  // namespace kelvo::ui
