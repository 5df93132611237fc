#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/seams.hpp"
#include "kelvo/ui/common/view_context.hpp"
#include "support/database_fixture.hpp"

// What the dialog tests share: a ledger on a fresh file, a pinned today
// (2024-06-15), and seams that record every message and answer questions as
// the test says.
namespace kelvo::ui::dialog_test {

// Records every box and question. Questions take the queued answers in
// order, then No.
class ScriptedBoxes final : public MessageBoxes {
 public:
  struct Box {
    MessageLevel level;
    QString title;
    QString text;
  };

  void show(QWidget*, MessageLevel level, const QString& title, const QString& text) override {
    boxes.push_back({level, title, text});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    questions.push_back(title + QStringLiteral(": ") + text);
    if (answers.empty())
      return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // "title: text" of every box, oldest first.
  QStringList shown() const {
    QStringList texts;
    for (const Box& box : boxes)
      texts.push_back(box.title + QStringLiteral(": ") + box.text);
    return texts;
  }
  void clear() {
    boxes.clear();
    questions.clear();
  }

  std::vector<Box> boxes;
  QStringList questions;
  std::deque<bool> answers;
};

// Hands out the path the test chose (empty: the user cancelled).
class ScriptedFilePicker final : public FilePicker {
 public:
  QString open_file(QWidget*, const QString& title, const QString&,
                    const QString& filter) override {
    titles.push_back(title);
    filters.push_back(filter);
    return path;
  }
  QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*) override {
    return {};
  }

  QString path;
  QStringList titles;
  QStringList filters;
};

inline std::chrono::system_clock::time_point noon(std::chrono::year_month_day day) {
  return std::chrono::sys_days(day) + std::chrono::hours(12);
}

class DialogTest : public test::DatabaseTest {
 protected:
  DialogTest() {
    seams.message_boxes = boxes;
    seams.file_picker = picker;
    previous_boxes_ = set_fallback_message_boxes(boxes);
  }
  ~DialogTest() override { set_fallback_message_boxes(previous_boxes_); }

  ViewContext context() { return ViewContext{db, seams, async}; }
  void set_language(const char* language) { db.setting.set("language", language); }

  // Today for the clock, the dialogs' date fields and the accounts'
  // creation stamps.
  core::ScopedClock clock{noon(std::chrono::year_month_day(
      std::chrono::year(2024), std::chrono::month(6), std::chrono::day(15)))};
  std::shared_ptr<ScriptedBoxes> boxes = std::make_shared<ScriptedBoxes>();
  std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
  ViewSeams seams;
  AsyncWork async;

 private:
  std::shared_ptr<MessageBoxes> previous_boxes_;
};

}  // namespace kelvo::ui::dialog_test
