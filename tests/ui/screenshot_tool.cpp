// Review tool (never installed): builds a window part on a fresh database,
// saves a picture of it and a JSON list of its visible widgets.
//   kelvo_screenshot_tool OUT_DIR PART THEME [LANGUAGE]
// PART is "main_window", "chat_pane" (the window after a command whose
// reply brought up the quick actions), "widget_gallery", "setup_wizard_N"
// (the first-run wizard on page N, 0 to 4), "about_dialog" (Help >
// Information) or "menu_NAME" (the main window with one menu of its bar
// open, NAME as in its catalog key: menu_file, menu_accounts, ... menu_help;
// the picture is the screen around the window, since the open menu is a
// window of its own); THEME a theme id such as "dark_teal.xml".
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "kelvo/core/version.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/dialogs/about_dialog.hpp"
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/startup.hpp"
#include "support/temp_dir.hpp"
#include "ui_fakes.hpp"
#include "widget_gallery.hpp"

namespace {

QString widget_text(QWidget* widget) {
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    QStringList entries{menu->title()};
    for (QAction* action : menu->actions()) {
      entries << (action->isSeparator()
                      ? QStringLiteral("---")
                      : action->text() +
                            (action->shortcut().isEmpty()
                                 ? QString()
                                 : QStringLiteral("\t") + action->shortcut().toString()));
    }
    return entries.join(QLatin1Char('\n'));
  }
  if (auto* label = qobject_cast<QLabel*>(widget))
    return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget))
    return edit->text();
  if (auto* browser = qobject_cast<QTextBrowser*>(widget))
    return browser->toPlainText();
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
      rows << list->item(i)->text();
    return rows.join(QLatin1Char('\n'));
  }
  return widget->windowTitle();
}

QJsonArray dump_widgets(QWidget* root) {
  QJsonArray out;
  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    if (!widget->isVisible())
      continue;
    QJsonObject item;
    item[QStringLiteral("class")] = QString::fromLatin1(widget->metaObject()->className());
    item[QStringLiteral("objectName")] = widget->objectName();
    item[QStringLiteral("text")] = widget_text(widget);
    item[QStringLiteral("enabled")] = widget->isEnabled();
    item[QStringLiteral("visible")] = true;
    // Where it sits in the picture, so overlaps and cut texts can be checked.
    const QRect box(widget->mapTo(root, QPoint(0, 0)), widget->size());
    item[QStringLiteral("geometry")] = QJsonArray{box.x(), box.y(), box.width(), box.height()};
    out.append(item);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: kelvo_screenshot_tool OUT_DIR PART THEME [LANGUAGE]\n");
    return 2;
  }
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  const QString part = QString::fromLocal8Bit(argv[2]);
  const QString theme_id = QString::fromLocal8Bit(argv[3]);
  const std::string language = argc > 4 ? argv[4] : "en";
  QDir().mkpath(out_dir);
  QApplication::setApplicationName(QStringLiteral("KELVO"));
  QApplication::setApplicationDisplayName(
      QStringLiteral("KELVO \u2013 Personal Finance Assistant"));

  kelvo::test::TempDir dir;
  kelvo::db::Database db(dir / "kelvo.db");
  db.connect();
  db.setting.set("theme", theme_id.toStdString());
  db.setting.set("language", language);
  db.setting.set("onboarding_completed", "1");
  int status = 0;
  {
    // The chat pane shows the assistant's answer to a sentence it could not
    // place, which brings up the quick-action row under the reply.
    kelvo::ui::fakes::FakePipeline pipeline;
    pipeline.handler = [language](const std::string&) {
      kelvo::ai::ActionResult result;
      result.action = "none";
      result.message = kelvo::i18n::tr("chat.none.generic", language);
      return result;
    };
    kelvo::ui::ShellSeams seams;
    seams.application_controller = std::make_shared<kelvo::ui::fakes::FakeController>();
    std::unique_ptr<QWidget> shown;
    kelvo::ui::MainWindow* main_window = nullptr;
    const bool menu_part = part.startsWith(QStringLiteral("menu_"));
    if (part == QStringLiteral("main_window") || part == QStringLiteral("chat_pane") || menu_part) {
      auto built =
          std::make_unique<kelvo::ui::MainWindow>(db, pipeline, std::nullopt, std::move(seams));
      main_window = built.get();
      shown = std::move(built);
    } else if (part.startsWith(QStringLiteral("setup_wizard_"))) {
      // setup_wizard_0 .. setup_wizard_4: the first-run wizard on that page,
      // under the preview theme the window shows it in.
      const int target = part.mid(13).toInt();
      kelvo::ui::theme::apply_theme(QString::fromLatin1(kelvo::ui::theme::PREVIEW_THEME));
      auto wizard = std::make_unique<kelvo::ui::InitialSetupDialog>(db);
      wizard->restart();
      auto* languages = wizard->language_page()->language_combo();
      languages->setCurrentIndex(languages->findData(QString::fromStdString(language)));
      wizard->profile_page()->name_edit()->setText(QStringLiteral("Ana"));
      while (wizard->currentId() < target && wizard->currentId() >= 0) {
        const int before = wizard->currentId();
        wizard->next();
        if (wizard->currentId() == before)
          break;
      }
      shown = std::move(wizard);
    } else if (part == QStringLiteral("about_dialog")) {
      kelvo::ui::theme::apply_theme(theme_id);
      shown = std::make_unique<kelvo::ui::AboutDialog>(QString::fromStdString(language),
                                                       QString::fromLatin1(kelvo::APP_VERSION),
                                                       kelvo::ui::default_icons_folder());
    } else if (part == QStringLiteral("widget_gallery")) {
      kelvo::ui::theme::apply_theme(theme_id);
      shown = kelvo::test::build_widget_gallery(db);
    }
    if (!shown) {
      std::fprintf(stderr, "unknown part: %s\n", qPrintable(part));
      status = 2;
    } else {
      QWidget& window = *shown;
      window.show();
      if (part == QStringLiteral("chat_pane")) {
        auto* input = window.findChild<QLineEdit*>(QStringLiteral("input"));
        input->setText(QStringLiteral("hello there"));
        main_window->send();
        if (!kelvo::ui::fakes::wait_for([input] { return input->isEnabled(); }))
          status = 1;
      }
      QMenu* open_menu = nullptr;
      if (menu_part) {
        window.move(0, 0);
        open_menu = window.findChild<QMenu*>(part);
        if (open_menu == nullptr) {
          std::fprintf(stderr, "no menu named %s\n", qPrintable(part));
          status = 2;
        } else {
          QTimer::singleShot(400, &app, [main_window, open_menu] {
            main_window->activateWindow();
            main_window->menuBar()->setActiveAction(open_menu->menuAction());
          });
        }
      }
      // Let the window settle on the screen before taking its picture.
      QTimer::singleShot(800, &app, [&] {
        const QString stem = QDir(out_dir).filePath(
            part + QLatin1Char('-') + QString(theme_id).remove(QStringLiteral(".xml")) +
            QLatin1Char('-') + QString::fromStdString(language));
        const QRect area =
            open_menu != nullptr ? window.frameGeometry().united(open_menu->geometry()) : QRect();
        const QPixmap picture = open_menu != nullptr
                                    ? QGuiApplication::primaryScreen()->grabWindow(
                                          0, area.x(), area.y(), area.width(), area.height())
                                    : window.grab();
        if (!picture.save(stem + QStringLiteral(".png")))
          status = 1;
        QFile json(stem + QStringLiteral(".json"));
        if (!json.open(QIODevice::WriteOnly))
          status = 1;
        QJsonArray widgets = dump_widgets(&window);
        if (open_menu != nullptr) {
          if (!open_menu->isVisible())
            status = 1;
          for (const QJsonValue& item : dump_widgets(open_menu))
            widgets.append(item);
        }
        json.write(QJsonDocument(widgets).toJson());
        std::printf("%s.png\n", qPrintable(stem));
        window.close();
      });
      if (QApplication::exec() != 0)
        status = 1;
    }
  }
  db.close();
  return status;
}
