#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <string>

#include "kelvo/core/clock.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

// What the record editors' tests share: a database, recorded message boxes
// and the dialog's buttons.
namespace kelvo::ui::dialog_test {

// Noon UTC of the day, so every time zone within eleven hours has that date.
inline std::chrono::system_clock::time_point noon_of(int year, unsigned month, unsigned day) {
  return std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} /
                               std::chrono::day{day}} +
         std::chrono::hours{12};
}

class RecordDialogTest : public test::DatabaseTest {
 protected:
  RecordDialogTest() { previous_ = set_fallback_message_boxes(boxes); }
  ~RecordDialogTest() override { set_fallback_message_boxes(previous_); }

  void set_language(const std::string& language) { db.setting.set("language", language); }

  template <class Widget>
  static Widget* child(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Shows the dialog and presses OK the way the user does.
  static void press_ok(QDialog& dialog) {
    if (!dialog.isVisible())
      dialog.show();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    QApplication::processEvents();
  }

  // True when OK left the dialog open, not accepted, with one new warning
  // reading "<title>: <text>".
  ::testing::AssertionResult refused_with(QDialog& dialog, const QString& expected) {
    const auto before = boxes->boxes.size();
    press_ok(dialog);
    if (dialog.result() == QDialog::Accepted || !dialog.isVisible())
      return ::testing::AssertionFailure() << "the dialog closed";
    if (boxes->boxes.size() != before + 1)
      return ::testing::AssertionFailure() << (boxes->boxes.size() - before) << " boxes shown";
    const fakes::ShownBox& box = boxes->boxes.back();
    if (box.level != MessageLevel::Warning)
      return ::testing::AssertionFailure() << "not a warning";
    const QString shown = box.title + QStringLiteral(": ") + box.text;
    if (shown != expected)
      return ::testing::AssertionFailure() << shown.toStdString();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult accepted(QDialog& dialog) {
    const auto before = boxes->boxes.size();
    press_ok(dialog);
    if (boxes->boxes.size() != before)
      return ::testing::AssertionFailure() << boxes->shown.back().toStdString();
    if (dialog.result() != QDialog::Accepted)
      return ::testing::AssertionFailure() << "not accepted";
    return ::testing::AssertionSuccess();
  }

  // The amount field `spin_name` holds 0.01 to 10,000,000,000.00 (the
  // largest amount a transaction stores), and an amount
  // of zero (which the field never reaches by itself; the check guards the
  // record should it ever do) is refused with `message` while 0.01 passes.
  ::testing::AssertionResult refuses_zero_amount(QDialog& dialog, const char* spin_name,
                                                 const QString& message) {
    auto* amount = child<QDoubleSpinBox>(dialog, spin_name);
    if (amount == nullptr)
      return ::testing::AssertionFailure() << "no field " << spin_name;
    if (amount->minimum() != 0.01 || amount->maximum() != AMOUNT_FIELD_MAX)
      return ::testing::AssertionFailure()
             << "range " << amount->minimum() << " to " << amount->maximum();
    amount->setMinimum(0.0);
    amount->setValue(0.0);
    if (auto refused = refused_with(dialog, message); !refused)
      return refused;
    amount->setValue(0.01);
    return accepted(dialog);
  }

  std::shared_ptr<fakes::RecordingBoxes> boxes = std::make_shared<fakes::RecordingBoxes>();

 private:
  std::shared_ptr<MessageBoxes> previous_;
};

}  // namespace kelvo::ui::dialog_test
