// One language switch re-texts the whole window: after a save on the
// settings page no page, menu or window part shows a catalog text of the
// language left behind.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <set>

#include "kelvo/database/database.hpp"
#include "kelvo/i18n/catalog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "support/database_fixture.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace language_walk {

using fakes::FakeController;
using fakes::FakePipeline;
using fakes::RecordingBoxes;

// Where a text was found, for the failure message.
struct ShownText {
  QString where;
  QString text;
};

QString plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString name_of(const QObject* object) {
  QString name = QString::fromLatin1(object->metaObject()->className());
  for (const QObject* up = object; up != nullptr; up = up->parent()) {
    if (!up->objectName().isEmpty())
      return name + QLatin1Char('#') + up->objectName();
  }
  return name;
}

void add(std::vector<ShownText>& out, const QObject* where, const QString& text) {
  if (!text.trimmed().isEmpty())
    out.push_back({name_of(where), plain(text)});
}

void add_model(std::vector<ShownText>& out, const QAbstractItemView& view) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr)
    return;
  for (int column = 0; column < model->columnCount(); ++column) {
    add(out, &view, model->headerData(column, Qt::Horizontal).toString());
    add(out, &view, model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString());
  }
  // The rows as far as a person sees them, children one level down.
  const int rows = std::min(model->rowCount(), 60);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < model->columnCount(); ++column) {
      const QModelIndex index = model->index(row, column);
      add(out, &view, index.data().toString());
      add(out, &view, index.data(Qt::ToolTipRole).toString());
      for (int child = 0; child < std::min(model->rowCount(index), 20); ++child)
        add(out, &view, model->index(child, column, index).data().toString());
    }
  }
}

void add_chart(std::vector<ShownText>& out, const QChartView& view) {
  const QChart* chart = view.chart();
  if (chart == nullptr)
    return;
  add(out, &view, chart->title());
  for (QAbstractAxis* axis : chart->axes()) {
    add(out, &view, axis->titleText());
    if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
      for (const QString& category : categories->categories())
        add(out, &view, category);
  }
  for (const QAbstractSeries* series : chart->series())
    add(out, &view, series->name());
  if (chart->legend() != nullptr)
    for (const QLegendMarker* marker : chart->legend()->markers())
      add(out, &view, marker->label());
}

void add_menu(std::vector<ShownText>& out, const QWidget* owner, const QList<QAction*>& actions) {
  for (const QAction* action : actions) {
    add(out, owner, action->text());
    add(out, owner, action->toolTip() == action->text() ? QString() : action->toolTip());
    if (action->menu() != nullptr)
      add_menu(out, owner, action->menu()->actions());
  }
}

// Every text a person can see in the window as it stands: each visible
// widget's own text, tooltip and placeholder, combo items, tabs, table
// headers and rows, chart titles, axes and legends, the menus, the title and
// the status bar.
void add_widgets(std::vector<ShownText>& out, const QWidget& root, bool visible_only) {
  std::vector<const QWidget*> widgets{&root};
  for (const QWidget* child : root.findChildren<QWidget*>())
    widgets.push_back(child);
  for (const QWidget* widget : widgets) {
    // A dialog is walked as built, before it is shown: a child it keeps
    // hidden is one it has not asked for.
    if (visible_only ? !widget->isVisible() : widget->isHidden() && widget != &root)
      continue;
    add(out, widget, widget->toolTip());
    if (const auto* label = qobject_cast<const QLabel*>(widget))
      add(out, widget, label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
      add(out, widget, button->text());
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
      add(out, widget, line->placeholderText());
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i)
        add(out, widget, combo->itemText(i));
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
      add(out, widget, group->title());
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
      for (int i = 0; i < tabs->count(); ++i)
        add(out, widget, tabs->tabText(i));
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
      add(out, widget, edit->toPlainText());
      add(out, widget, edit->placeholderText());
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
      add(out, widget, edit->placeholderText());
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
      add_model(out, *view);
    if (const auto* chart = qobject_cast<const QChartView*>(widget))
      add_chart(out, *chart);
  }
}

std::vector<ShownText> shown_texts(QMainWindow& window) {
  std::vector<ShownText> out;
  add(out, &window, window.windowTitle());
  add(out, window.statusBar(), window.statusBar()->currentMessage());
  add_menu(out, window.menuBar(), window.menuBar()->actions());
  add_widgets(out, window, true);
  return out;
}

// Every text of a dialog as built: its title and each widget it shows.
std::vector<ShownText> shown_texts(QDialog& dialog) {
  std::vector<ShownText> out;
  add(out, &dialog, dialog.windowTitle());
  add_widgets(out, dialog, false);
  return out;
}

// The catalog's texts of the language `other` that the language `shown`
// never uses: fixed texts are found as a whole line, a long one also inside
// a line; a text with fields as a whole line with any values in them.
class ForeignTexts {
 public:
  ForeignTexts(const std::string& shown, const std::string& other) {
    std::set<std::string> own;
    for (const i18n::CatalogEntry& entry : i18n::catalog())
      for (const QString& line : lines(text_of(entry, shown)))
        own.insert(line.toStdString());
    for (const i18n::CatalogEntry& entry : i18n::catalog()) {
      const std::string_view text = text_of(entry, other);
      if (text == text_of(entry, shown))
        continue;
      const bool fields =
          QString::fromUtf8(text).contains(QRegularExpression(QStringLiteral("\\{[a-z_]")));
      if (fields) {
        add_template(entry.key, QString::fromUtf8(text));
        continue;
      }
      for (const QString& line : lines(text)) {
        if (own.count(line.toStdString()) == 0)
          fixed_.push_back({qs(entry.key), line});
      }
    }
  }

  // The key and text of a foreign text found in `text`, or nothing.
  std::optional<QString> find(const QString& text) const {
    for (const QString& line : lines(text.toStdString())) {
      for (const auto& [key, foreign] : fixed_) {
        if (line == foreign || (foreign.size() >= 18 && line.contains(foreign)))
          return key + QStringLiteral(": ") + foreign;
      }
      for (const auto& [key, pattern] : templates_) {
        if (pattern.match(line).hasMatch())
          return key + QStringLiteral(": ") + pattern.pattern();
      }
    }
    return std::nullopt;
  }

 private:
  static QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  static std::string_view text_of(const i18n::CatalogEntry& entry, const std::string& language) {
    return language == "es" ? entry.es : entry.en;
  }
  static QStringList lines(std::string_view text) {
    QStringList out;
    for (const QString& line : qs(text).split(QLatin1Char('\n'))) {
      const QString trimmed = line.trimmed();
      if (!trimmed.isEmpty())
        out << trimmed;
    }
    return out;
  }
  // A one-line text with fields whose fixed part says enough to be told
  // apart (eight letters or more).
  void add_template(std::string_view key, const QString& written) {
    const QString text = written.trimmed();
    if (text.contains(QLatin1Char('\n')))
      return;
    static const QRegularExpression field(QStringLiteral("\\{[a-z_][a-z0-9_]*(:[^}]*)?\\}"));
    QString pattern;
    qsizetype letters = 0;
    qsizetype at = 0;
    for (auto it = field.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      const QString literal = text.mid(at, match.capturedStart() - at);
      letters += literal.trimmed().size();
      pattern += QRegularExpression::escape(literal) + QStringLiteral(".+");
      at = match.capturedEnd();
    }
    const QString tail = text.mid(at);
    letters += tail.trimmed().size();
    pattern += QRegularExpression::escape(tail);
    if (letters >= 8)
      templates_.push_back(
          {qs(key), QRegularExpression(QRegularExpression::anchoredPattern(pattern))});
  }

  std::vector<std::pair<QString, QString>> fixed_;
  std::vector<std::pair<QString, QRegularExpression>> templates_;
};

class LanguageSwitchTest : public test::DatabaseTest {
 protected:
  LanguageSwitchTest() {
    db.setting.set("onboarding_completed", "1");
    db.setting.set("language", "es");
    db.setting.seed_demo_data();
  }

  std::unique_ptr<MainWindow> make_window() {
    ShellSeams seams;
    seams.message_boxes = boxes;
    seams.today = [] { return QDate(2025, 3, 9); };
    seams.application_controller = std::make_shared<FakeController>();
    auto w = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
    w->resize(1280, 800);
    w->show();
    return w;
  }

  static void settle(MainWindow& w) {
    for (int round = 0; round < 3; ++round) {
      w.pages().async().wait_for_all();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  // Visits every page, asks the pages that load on request to load, and
  // gives every text of the other language found, with where it stood.
  std::string foreign_texts_on_every_page(MainWindow& w, const std::string& shown) {
    const ForeignTexts foreign(shown, shown == "es" ? "en" : "es");
    QStringList found;
    for (int id = 0; id < PAGE_COUNT; ++id) {
      w.navigate(id);
      settle(w);
      for (const char* loader : {"budget_load", "analysis_update_btn"}) {
        auto* button = w.pages().built(id)->findChild<QPushButton*>(QLatin1String(loader));
        if (button != nullptr && button->isVisible() && button->isEnabled()) {
          button->click();
          settle(w);
        }
      }
      for (const ShownText& item : shown_texts(w)) {
        if (is_stored_data(item.text))
          continue;
        if (const auto hit = foreign.find(item.text))
          found << QStringLiteral("page %1, %2: \"%3\" (%4)")
                       .arg(id)
                       .arg(item.where, item.text.left(80), *hit);
      }
    }
    found.removeDuplicates();
    return found.join(QLatin1Char('\n')).toStdString();
  }

  // A name or description the book holds: the person's data, whatever its
  // language (the demo book is written in the language it was made in).
  bool is_stored_data(const QString& text) {
    const std::string value = text.trimmed().toStdString();
    return sql()
               .scalar(
                   "SELECT EXISTS(SELECT 1 FROM categories WHERE name = ?1)"
                   " OR EXISTS(SELECT 1 FROM accounts WHERE name = ?1)"
                   " OR EXISTS(SELECT 1 FROM savings_goals WHERE name = ?1)"
                   " OR EXISTS(SELECT 1 FROM tags WHERE name = ?1)"
                   " OR EXISTS(SELECT 1 FROM transactions WHERE description = ?1)",
                   {core::Value(value)})
               ->as_int() != 0;
  }

  // The person's way: the settings page's language list, then Save. Gives
  // the chat messages the switch added.
  static QStringList switch_in_settings(MainWindow& w, const QString& language) {
    const qsizetype before = w.chat_state().messages().size();
    switch_in_settings_only(w, language);
    return w.chat_state().messages().mid(before);
  }
  static void switch_in_settings_only(MainWindow& w, const QString& language) {
    w.navigate(VIEW_SETTINGS);
    auto* combo = w.pages().settings()->findChild<QComboBox*>(QStringLiteral("settings_language"));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(combo->findData(language));
    auto* save = w.pages().settings()->findChild<QPushButton*>(QStringLiteral("settings_save"));
    ASSERT_NE(save, nullptr);
    save->click();
    settle(w);
  }

  FakePipeline pipeline;
  std::shared_ptr<RecordingBoxes> boxes = std::make_shared<RecordingBoxes>();
};

TEST_F(LanguageSwitchTest, TheSettingsPageSwitchesEveryPageBothWaysWithoutARestart) {
  auto w = make_window();
  // Every page built in Spanish first, so each one has to follow.
  ASSERT_EQ(foreign_texts_on_every_page(*w, "es"), "");

  const QStringList to_english = switch_in_settings(*w, QStringLiteral("en"));
  EXPECT_EQ(w->language(), QStringLiteral("en"));
  // The save is confirmed; nothing asks for a restart.
  EXPECT_FALSE(to_english.filter(QStringLiteral("Configuration was saved successfully.")).isEmpty())
      << to_english.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(foreign_texts_on_every_page(*w, "en"), "");
  // The texts the report named, on pages built before the switch.
  w->navigate(VIEW_BUDGET);
  EXPECT_EQ(w->pages().budget()->findChild<QPushButton*>(QStringLiteral("budget_load"))->text(),
            QStringLiteral("Load budget"));
  w->navigate(VIEW_KELVO_ANALYSIS);
  EXPECT_EQ(
      w->pages().analysis()->findChild<QPushButton*>(QStringLiteral("analysis_update_btn"))->text(),
      QStringLiteral("Update report"));

  const QStringList to_spanish = switch_in_settings(*w, QStringLiteral("es"));
  EXPECT_EQ(w->language(), QStringLiteral("es"));
  EXPECT_FALSE(
      to_spanish.filter(QStringLiteral("La configuración se almacenó correctamente.")).isEmpty())
      << to_spanish.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(foreign_texts_on_every_page(*w, "es"), "");
  for (const QString& message : w->chat_state().messages()) {
    EXPECT_FALSE(message.contains(QStringLiteral("reopen")) ||
                 message.contains(QStringLiteral("vuelve a abrir")))
        << message.toStdString();
  }
}

// A page first built after the switch is built in the new language, and the
// status label follows the switch.
TEST_F(LanguageSwitchTest, PagesBuiltLaterAndTheStatusLabelTakeTheNewLanguage) {
  auto w = make_window();
  switch_in_settings(*w, QStringLiteral("en"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
            QStringLiteral("●  Ready"));
  ASSERT_EQ(w->pages().built(VIEW_KELVO_ANALYSIS), nullptr);
  w->navigate(VIEW_KELVO_ANALYSIS);
  settle(*w);
  EXPECT_EQ(
      w->pages().analysis()->findChild<QPushButton*>(QStringLiteral("analysis_update_btn"))->text(),
      QString::fromStdString(i18n::tr("kelvo.analysis.update", "en")));
}

// Records the title and text of every box and question, and the title of
// every file picker, choosing no file.
class RecordingPrompts final : public MessageBoxes, public FilePicker {
 public:
  void show(QWidget*, MessageLevel, const QString& title, const QString& text) override {
    said << title << text;
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    said << title << text;
    return false;
  }
  QString open_file(QWidget*, const QString& title, const QString&, const QString&) override {
    said << title;
    return {};
  }
  QString save_file(QWidget*, const QString& title, const QString&, const QString&,
                    QString*) override {
    said << title;
    return {};
  }
  QStringList said;
};

// After the switch each way, what the person opens next speaks the new
// language: every window the menus open (the calculators among them), the
// boxes and file pickers they raise, each report, and the budget's
// comparison and tracking.
TEST_F(LanguageSwitchTest, WindowsReportsAndModesOpenedAfterTheSwitchSpeakTheNewLanguage) {
  auto prompts = std::make_shared<RecordingPrompts>();
  ShellSeams seams;
  seams.message_boxes = prompts;
  seams.file_picker = prompts;
  seams.today = [] { return QDate(2025, 3, 9); };
  seams.application_controller = std::make_shared<FakeController>();
  std::vector<ShownText> dialog_texts;
  QStringList dialogs;
  seams.run_dialog = [&](QDialog& dialog) {
    dialogs << QString::fromLatin1(dialog.metaObject()->className());
    for (const ShownText& item : shown_texts(dialog))
      dialog_texts.push_back(item);
    return static_cast<int>(QDialog::Rejected);
  };
  auto w = std::make_unique<MainWindow>(db, pipeline, std::nullopt, std::move(seams));
  w->resize(1280, 800);
  w->show();
  settle(*w);
  // Nothing the menus do here may end the window or leave the program.
  const std::set<QString> skipped{
      QStringLiteral("menu_file_exit"), QStringLiteral("menu_help_docs"),
      QStringLiteral("menu_mobile_sync"), QStringLiteral("menu_view_toggle_sidebar"),
      QStringLiteral("menu_view_toggle_prompt")};

  for (const std::string shown : {"en", "es"}) {
    SCOPED_TRACE(shown);
    switch_in_settings_only(*w, QString::fromStdString(shown));
    ASSERT_EQ(w->language().toStdString(), shown);
    const ForeignTexts foreign(shown, shown == "es" ? "en" : "es");
    QStringList found;
    const auto look = [&](const QString& after, const std::vector<ShownText>& texts) {
      for (const ShownText& item : texts) {
        if (is_stored_data(item.text))
          continue;
        if (const auto hit = foreign.find(item.text))
          found << QStringLiteral("after %1, %2: \"%3\" (%4)")
                       .arg(after, item.where, item.text.left(80), *hit);
      }
    };
    const auto look_at_prompts = [&](const QString& after) {
      std::vector<ShownText> texts;
      for (const QString& text : prompts->said)
        texts.push_back({QStringLiteral("box or picker"), plain(text)});
      prompts->said.clear();
      look(after, texts);
    };

    // Every menu entry, as a person picks it.
    QStringList entries;
    for (QAction* action : w->menuBar()->findChildren<QAction*>())
      if (!action->objectName().isEmpty() && action->menu() == nullptr &&
          skipped.count(action->objectName()) == 0)
        entries << action->objectName();
    entries.removeDuplicates();
    ASSERT_GT(entries.size(), 20);
    for (const QString& name : entries) {
      QAction* action = nullptr;
      for (QAction* candidate : w->menuBar()->findChildren<QAction*>())
        if (candidate->objectName() == name)
          action = candidate;
      ASSERT_NE(action, nullptr) << name.toStdString();
      dialog_texts.clear();
      action->trigger();
      settle(*w);
      look(name, dialog_texts);
      look(name, shown_texts(*w));
      look_at_prompts(name);
    }

    // The budget's two other modes on a loaded plan.
    w->navigate(VIEW_BUDGET);
    settle(*w);
    auto* budget = w->pages().budget();
    if (auto* load = budget->findChild<QPushButton*>(QStringLiteral("budget_load"));
        load != nullptr && load->isEnabled()) {
      load->click();
      settle(*w);
    }
    for (const char* mode : {"budget_compare", "budget_tracking"}) {
      auto* button = budget->findChild<QPushButton*>(QLatin1String(mode));
      ASSERT_NE(button, nullptr) << mode;
      ASSERT_TRUE(button->isEnabled()) << mode;
      button->click();
      settle(*w);
      look(QLatin1String(mode), shown_texts(*w));
      look_at_prompts(QLatin1String(mode));
    }
    dialogs.removeDuplicates();
    EXPECT_GT(dialogs.size(), 8) << dialogs.join(QLatin1Char(' ')).toStdString();
    found.removeDuplicates();
    EXPECT_EQ(found.join(QLatin1Char('\n')).toStdString(), "");
  }
}

}  // namespace language_walk
}  // namespace kelvo::ui
