// Review tool (never installed): builds a window part on a fresh database,
// saves a picture of it and a JSON list of its visible widgets.
//   kelvo_screenshot_tool OUT_DIR PART THEME [LANGUAGE]
// PART is "main_window", "chat_pane" (the window after a command whose
// reply brought up the quick actions), "widget_gallery", "setup_wizard_N"
// (the first-run wizard on page N, 0 to 4), "about_dialog" (Help >
// Information) or "menu_NAME" (the main window with one menu of its bar
// open, NAME as in its catalog key: menu_file, menu_accounts, ... menu_help;
// the picture is the screen around the window, since the open menu is a
// window of its own), or a part that a page or dialog registered (see
// screenshots/part_registry.hpp), drawn on the demo data; THEME a theme id
// such as "dark_teal.xml".
//   kelvo_screenshot_tool --list
// prints every part's name.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QXYSeries>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "kelvo/core/version.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/async_work.hpp"
#include "kelvo/ui/common/layout_rules.hpp"
#include "kelvo/ui/common/qt_translations.hpp"
#include "kelvo/ui/common/theme.hpp"
#include "kelvo/ui/dialogs/about_dialog.hpp"
#include "kelvo/ui/dialogs/setup/initial_setup_dialog.hpp"
#include "kelvo/ui/shell/main_window.hpp"
#include "kelvo/ui/shell/startup.hpp"
#include "kelvo/ui/views/analysis/waterfall_chart_widget.hpp"
#include "screenshots/part_registry.hpp"
#include "support/temp_dir.hpp"
#include "ui_fakes.hpp"
#include "widget_gallery.hpp"

namespace {

// Turns a widget into the text the JSON list records. The casts are tried in order and the first
// match wins; a widget of no listed type falls through to its window title, which is empty for
// most plain containers.
QString widget_text(QWidget* widget) {
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    // The menu's title comes first, then one line per action. A shortcut follows its text after a
    // tab, so an entry "Save" on Ctrl+S is written as "Save", a tab, "Ctrl+S". Separators become
    // "---" so that the grouping stays readable.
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
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
    return plain->toPlainText();
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
      rows << list->item(i)->text();
    return rows.join(QLatin1Char('\n'));
  }
  return widget->windowTitle();
}

// The parts the tool draws itself, beside the registered ones.
const QStringList BUILT_IN_PARTS{QStringLiteral("main_window"),    QStringLiteral("chat_pane"),
                                 QStringLiteral("widget_gallery"), QStringLiteral("about_dialog"),
                                 QStringLiteral("setup_wizard_0"), QStringLiteral("setup_wizard_1"),
                                 QStringLiteral("setup_wizard_2"), QStringLiteral("setup_wizard_3"),
                                 QStringLiteral("setup_wizard_4")};

// Rows listed per table, tree or list.
constexpr int MAX_ROWS = 100;

// Gives a colour as "#rrggbb", or a null JSON value when the model returned nothing for the role.
// cell_value tests for that null to decide whether a cell has colours at all. A brush is looked at
// before a plain colour because models may return either for these roles.
QJsonValue colour_value(const QVariant& value) {
  if (!value.isValid())
    return QJsonValue();
  if (value.canConvert<QBrush>()) {
    const QBrush brush = value.value<QBrush>();
    if (brush.style() != Qt::NoBrush)
      return brush.color().name();
  }
  if (value.canConvert<QColor>())
    return value.value<QColor>().name();
  return QJsonValue();
}

// One displayed cell: its text, with its colours where the model sets them.
QJsonValue cell_value(const QModelIndex& index, int depth) {
  QString text = index.data(Qt::DisplayRole).toString();
  // Only the first column is indented, by two spaces per level: a grandchild row at depth 2 starts
  // with four spaces. This is the one trace of the tree's shape, since append_rows writes all rows
  // into one flat array.
  if (depth > 0 && index.column() == 0)
    text.prepend(QString(depth * 2, QLatin1Char(' ')));
  const QJsonValue foreground = colour_value(index.data(Qt::ForegroundRole));
  const QJsonValue background = colour_value(index.data(Qt::BackgroundRole));
  // A cell without colours is a bare string and one with a colour is an object, so whoever reads
  // the JSON has to accept both forms in the same row.
  if (foreground.isNull() && background.isNull())
    return text;
  QJsonObject cell{{QStringLiteral("text"), text}};
  if (!foreground.isNull())
    cell[QStringLiteral("foreground")] = foreground;
  if (!background.isNull())
    cell[QStringLiteral("background")] = background;
  return cell;
}

// The rows of a model below `parent`, depth first, until MAX_ROWS.
void append_rows(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                 QJsonArray& rows) {
  // The limit is tested on the shared output array, not on this level's row number, so nested rows
  // count too. With 60 top rows of one child each, the array is full after the 50th pair and the
  // outer loops stop on the same test.
  for (int row = 0; row < model.rowCount(parent) && rows.size() < MAX_ROWS; ++row) {
    QJsonArray cells;
    for (int column = 0; column < model.columnCount(parent); ++column)
      cells.append(cell_value(model.index(row, column, parent), depth));
    rows.append(cells);
    // Children are looked up under column 0, the column where Qt's tree views expect them.
    const QModelIndex first = model.index(row, 0, parent);
    if (model.hasChildren(first))
      append_rows(model, first, depth + 1, rows);
  }
}

// Lists what a view's model holds, including rows scrolled out of sight. The result is an empty
// object when the view has no model.
QJsonObject view_rows(const QAbstractItemView& view) {
  QJsonObject out;
  const QAbstractItemModel* model = view.model();
  if (model == nullptr)
    return out;
  QJsonArray headers;
  for (int column = 0; column < model->columnCount(); ++column)
    headers.append(model->headerData(column, Qt::Horizontal).toString());
  out[QStringLiteral("headers")] = headers;
  // This is the full number of top-level rows, while "rows" is cut at MAX_ROWS. A flat table of
  // 250 rows gives a row_count of 250 beside 100 listed rows, which is how a reader can tell that
  // the list is shortened.
  out[QStringLiteral("row_count")] = model->rowCount();
  QJsonArray rows;
  append_rows(*model, view.rootIndex(), 0, rows);
  out[QStringLiteral("rows")] = rows;
  return out;
}

// Reads the numbers behind each series, as they can't be read back from the picture. Pies give
// label and value, bars give "set / category" and value, and line or scatter series give x and y.
// Another kind of series still appears by name, with no points.
QJsonArray chart_series(QChart& chart) {
  QJsonArray out;
  for (QAbstractSeries* series : chart.series()) {
    QJsonObject item{{QStringLiteral("name"), series->name()}};
    QJsonArray points;
    if (auto* pie = qobject_cast<QPieSeries*>(series)) {
      for (QPieSlice* slice : pie->slices())
        points.append(QJsonArray{slice->label(), slice->value()});
    } else if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
      // Bars are labelled by the category axis when there is one.
      QStringList categories;
      // Every axis is searched, as a chart may carry value axes as well. If there were several
      // category axes, the last one would supply the names.
      for (QAbstractAxis* axis : chart.axes()) {
        if (auto* category_axis = qobject_cast<QBarCategoryAxis*>(axis))
          categories = category_axis->categories();
      }
      for (QBarSet* set : bars->barSets()) {
        for (int i = 0; i < set->count(); ++i) {
          // Falls back to the bar's position when the axis has too few names. With the categories
          // Jan and Feb, the second bar of a set "Income" becomes "Income / Feb" and a third one
          // "Income / 2".
          const QString category = i < categories.size() ? categories.at(i) : QString::number(i);
          points.append(QJsonArray{set->label() + QStringLiteral(" / ") + category, set->at(i)});
        }
      }
    } else if (auto* xy = qobject_cast<QXYSeries*>(series)) {
      for (const QPointF& point : xy->points())
        points.append(QJsonArray{point.x(), point.y()});
    }
    item[QStringLiteral("points")] = points;
    out.append(item);
  }
  return out;
}

// The hand-painted waterfall: each step's label with its value, start and
// end.
QJsonArray waterfall_series(const kelvo::ui::WaterfallChartWidget& chart) {
  QJsonArray points;
  for (const kelvo::ui::WaterfallStep& step : chart.steps()) {
    points.append(QJsonArray{step.label, step.value, step.start, step.end});
  }
  // Wrapped as an array with one named entry, the same shape chart_series returns, so the "series"
  // key reads alike for both kinds of chart.
  return QJsonArray{QJsonObject{{QStringLiteral("name"), chart.objectName()},
                                {QStringLiteral("points"), points}}};
}

// Lists the root first and then its descendants at every depth, leaving out the hidden ones. It
// has to run while the root is shown, because isVisible() is false for everything inside a closed
// window.
QJsonArray dump_widgets(QWidget* root) {
  QJsonArray out;
  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    // Qt counts a widget as visible even if it is covered or scrolled out of its area, so some
    // listed widgets may not be seen in the picture.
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
    // Stored as x, y, width and height relative to the root, in Qt's logical pixels. On a scaled
    // screen the saved picture can therefore have more pixels than these numbers suggest.
    item[QStringLiteral("geometry")] = QJsonArray{box.x(), box.y(), box.width(), box.height()};
    // A header shows its view's model again.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget);
        view != nullptr && qobject_cast<QHeaderView*>(widget) == nullptr)
      item[QStringLiteral("table")] = view_rows(*view);
    if (auto* chart_view = qobject_cast<QChartView*>(widget); chart_view && chart_view->chart())
      item[QStringLiteral("series")] = chart_series(*chart_view->chart());
    if (auto* waterfall = qobject_cast<kelvo::ui::WaterfallChartWidget*>(widget))
      item[QStringLiteral("series")] = waterfall_series(*waterfall);
    out.append(item);
  }
  return out;
}

// A picture of a registered part: the demo data in the picture's language
// and seams that answer every question at once.
struct RegisteredPartHost {
  RegisteredPartHost(kelvo::db::Database& db, const QString& language, const QString& theme_id)
      : context{db, language, theme_id, seams, async, {}} {
    seams.message_boxes = boxes;
    seams.file_picker = std::make_shared<NoFilePicker>();
    // The callback captures this host, so it may be called only while the host is alive and at its
    // original address. Each call builds a new window on the host's pipeline.
    context.main_window = [this](int page_id) {
      kelvo::ui::ShellSeams shell;
      // Assigns only the ViewSeams base of the shell seams, which hands the recording boxes and
      // the file picker to the window. The fields that ShellSeams adds keep their defaults, apart
      // from the two set below.
      static_cast<kelvo::ui::ViewSeams&>(shell) = seams;
      shell.application_controller = std::make_shared<kelvo::ui::fakes::FakeController>();
      // An hour lies far beyond the 800 ms after which main takes the picture, so nothing that
      // waits for this delay can come into it.
      shell.daily_message_delay = std::chrono::hours(1);
      auto window = std::make_unique<kelvo::ui::MainWindow>(context.db, pipeline, std::nullopt,
                                                            std::move(shell));
      window->navigate(page_id);
      return window;
    };
  }

  // Answers with an empty path straight away, as if the user had cancelled, so that no part blocks
  // on a file dialog nobody will answer. The last argument of save_file is left untouched.
  class NoFilePicker final : public kelvo::ui::FilePicker {
   public:
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override {
      return {};
    }
    QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*) override {
      return {};
    }
  };

  std::shared_ptr<kelvo::ui::fakes::RecordingBoxes> boxes =
      std::make_shared<kelvo::ui::fakes::RecordingBoxes>();
  kelvo::ui::ViewSeams seams;
  kelvo::ui::AsyncWork async;
  kelvo::ui::fakes::FakePipeline pipeline;
  // Declared last because its initializer uses the seams and async members: members are built in
  // the order of declaration and destroyed in reverse.
  kelvo::test::screenshots::PartContext context;
};

}  // namespace

// Prepares the database, builds the requested part, shows it and lets timers take the picture from
// inside the event loop. The exit code is 0 on success, 2 for bad arguments or an unknown part or
// menu, and 1 when a step such as saving or waiting for the reply fails.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    // Menu parts are not in this list, because they are looked up by object name in the built
    // window.
    QStringList names = BUILT_IN_PARTS;
    for (const auto* registered : kelvo::test::screenshots::registered_parts())
      names << registered->name;
    for (const QString& name : names)
      std::printf("%s\n", qPrintable(name));
    return 0;
  }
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

  // Declared before the database whose file it holds, so it is destroyed after it.
  kelvo::test::TempDir dir;
  kelvo::db::Database db(dir / "kelvo.db");
  db.connect();
  // The settings are stored before any window exists. The main window branch below calls no
  // apply_theme and passes no theme, so this is the only place where it can learn the choice.
  db.setting.set("theme", theme_id.toStdString());
  db.setting.set("language", language);
  db.setting.set("onboarding_completed", "1");
  // Qt's own buttons in the picture's language, as the program starts.
  kelvo::ui::install_qt_translations(QString::fromStdString(language));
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
    // The host outlives the widget drawn on its seams.
    std::unique_ptr<RegisteredPartHost> host;
    std::unique_ptr<QWidget> shown;
    // Null when no part has this name. The built-in names and the "menu_" and "setup_wizard_"
    // prefixes are tested first below, so a registered part must not use them or its build
    // function is never called.
    const kelvo::test::screenshots::Part* registered = kelvo::test::screenshots::find_part(part);
    kelvo::ui::MainWindow* main_window = nullptr;
    const bool menu_part = part.startsWith(QStringLiteral("menu_"));
    if (part == QStringLiteral("main_window") || part == QStringLiteral("chat_pane") || menu_part) {
      auto built =
          std::make_unique<kelvo::ui::MainWindow>(db, pipeline, std::nullopt, std::move(seams));
      // Kept as a plain pointer before ownership moves to `shown`, which knows the window only as
      // a QWidget; send() and menuBar() are needed later.
      main_window = built.get();
      shown = std::move(built);
    } else if (part.startsWith(QStringLiteral("setup_wizard_"))) {
      // setup_wizard_0 .. setup_wizard_4: the first-run wizard on that page,
      // under the preview theme the window shows it in.
      const int target = part.mid(13).toInt();
      kelvo::ui::theme::apply_theme(QString::fromLatin1(kelvo::ui::theme::PREVIEW_THEME));
      auto wizard = std::make_unique<kelvo::ui::InitialSetupDialog>(db);
      // Before restart() a QWizard that was never shown has no current page: its id is -1 and the
      // loop below would not run.
      wizard->restart();
      auto* languages = wizard->language_page()->language_combo();
      languages->setCurrentIndex(languages->findData(QString::fromStdString(language)));
      wizard->profile_page()->name_edit()->setText(QStringLiteral("Ana"));
      // next() moves on only if the current page accepts its input, which is why the language and
      // name are filled in beforehand. If the id stays the same, the page refused or was the last
      // one; the loop then ends and the picture shows the page reached.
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
    } else if (registered != nullptr) {
      kelvo::ui::theme::apply_theme(theme_id);
      // The demo data must be in place before the build function runs, since the part may read the
      // database while it is built.
      db.setting.seed_demo_data();
      host = std::make_unique<RegisteredPartHost>(db, QString::fromStdString(language), theme_id);
      shown = registered->build(host->context);
    }
    if (!shown) {
      std::fprintf(stderr, "unknown part: %s\n", qPrintable(part));
      status = 2;
    } else {
      QWidget& window = *shown;
      // Shown before any after_show hook, so the hook works on visible widgets. The event loop is
      // not running yet, so a hook that needs pending events handled has to process them itself.
      window.show();
      if (registered != nullptr && registered->after_show)
        registered->after_show(window);
      if (part == QStringLiteral("chat_pane")) {
        auto* input = window.findChild<QLineEdit*>(QStringLiteral("input"));
        input->setText(QStringLiteral("hello there"));
        main_window->send();
        // An input that is enabled again is taken as the sign that the reply has arrived. On a
        // timeout the picture is still taken, but the exit code becomes 1.
        if (!kelvo::ui::fakes::wait_for([input] { return input->isEnabled(); }))
          status = 1;
      }
      QMenu* open_menu = nullptr;
      if (menu_part) {
        // The menu's picture is cut from the screen, so the window goes to the top left corner to
        // leave room for the menu.
        window.move(0, 0);
        open_menu = window.findChild<QMenu*>(part);
        if (open_menu == nullptr) {
          std::fprintf(stderr, "no menu named %s\n", qPrintable(part));
          status = 2;
        } else {
          // Opens the menu at 400 ms, once the loop has had time to show the window, and well
          // before the picture at 800 ms. Keep the two delays in this order.
          QTimer::singleShot(400, &app, [main_window, open_menu] {
            main_window->activateWindow();
            main_window->menuBar()->setActiveAction(open_menu->menuAction());
          });
        }
      }
      // Let the window settle on the screen before taking its picture.
      QTimer::singleShot(800, &app, [&] {
        // For the part "main_window" with "dark_teal.xml" and "en" the files are named
        // main_window-dark_teal-en. The theme id is copied first because remove() changes the
        // string it is called on.
        const QString stem = QDir(out_dir).filePath(
            part + QLatin1Char('-') + QString(theme_id).remove(QStringLiteral(".xml")) +
            QLatin1Char('-') + QString::fromStdString(language));
        const QRect area =
            open_menu != nullptr ? window.frameGeometry().united(open_menu->geometry()) : QRect();
        // grab() draws just the window and its child widgets, so a menu in a window of its own
        // would be missing. The screen grab takes the smallest rectangle around the window frame
        // and the menu.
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
          // These entries are measured from the menu's own corner, as the menu is the root of this
          // second call.
          for (const QJsonValue& item : dump_widgets(open_menu))
            widgets.append(item);
        }
        json.write(QJsonDocument(widgets).toJson());
        std::printf("%s.png\n", qPrintable(stem));
        // Closing the last window makes exec() return, which lets main go on to its end. The
        // widget list has to be collected before this.
        window.close();
      });
      if (QApplication::exec() != 0)
        status = 1;
    }
  }
  // The block above has ended, so the widgets, the host and the fakes are already gone when the
  // database closes.
  db.close();
  return status;
}
