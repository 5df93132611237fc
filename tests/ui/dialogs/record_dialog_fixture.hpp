#pragma once

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui::test_support {

// Boxes that record what they show and answer questions as told.
class AnsweringBoxes final : public MessageBoxes {
 public:
  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    shown.push_back({nullptr, level, title, text});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    questions.push_back(title + QStringLiteral(": ") + text);
    return answer_yes;
  }
  std::vector<fakes::ShownBox> shown;
  QStringList questions;
  bool answer_yes = false;
};

// A fresh database, the seams' fakes and a context for one record dialog.
// Warnings of dialogs without a main window above them land in `boxes`.
class RecordDialogTest : public test::DatabaseTest {
 protected:
  RecordDialogTest() {
    previous_ = set_fallback_message_boxes(boxes);
    seams.message_boxes = boxes;
    seams.pick_color = [this](QWidget*, const QColor& initial, const QString& title) {
      picker_calls.push_back(title + QStringLiteral(" ") + initial.name());
      return next_pick;
    };
  }
  ~RecordDialogTest() override { set_fallback_message_boxes(previous_); }

  ViewContext context() { return ViewContext{db, seams, async}; }
  void set_language(const std::string& language) { db.setting.set("language", language); }

  // Shows the dialog and presses its OK button; true when it was accepted.
  static bool press_ok(QDialog& dialog) {
    dialog.show();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (buttons == nullptr || buttons->button(QDialogButtonBox::Ok) == nullptr)
      return false;
    buttons->button(QDialogButtonBox::Ok)->click();
    return dialog.result() == QDialog::Accepted && !dialog.isVisible();
  }

  std::shared_ptr<AnsweringBoxes> boxes = std::make_shared<AnsweringBoxes>();
  ViewSeams seams;
  AsyncWork async;
  // What the fake colour picker gives; invalid stands for a cancel.
  QColor next_pick;
  // "title #initial" of every picker opened.
  QStringList picker_calls;

 private:
  std::shared_ptr<MessageBoxes> previous_;
};

// "title: text" of every box shown.
inline QStringList shown_texts(const AnsweringBoxes& boxes) {
  QStringList texts;
  for (const fakes::ShownBox& box : boxes.shown)
    texts << box.title + QStringLiteral(": ") + box.text;
  return texts;
}

// The entries of a combo, in order.
inline QStringList item_texts(const QComboBox* combo) {
  QStringList texts;
  for (int row = 0; row < combo->count(); ++row)
    texts << combo->itemText(row);
  return texts;
}

}  // namespace kelvo::ui::test_support
