/*
 * Follows a message from an exception or a direct call to the place where the user sees it.
 * Describing turns an exception into a title, text and level. The service then sets the status bar
 * and label and picks the chat or a box by the title, while show_user_message climbs the parent
 * chain to a notifier and opens a fallback box if there is none. The host, notifier and boxes used
 * here record what they are given, so no modal window blocks the run.
 */
#include "kelvo/ui/common/notifications.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QStatusBar>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "kelvo/core/errors.hpp"
#include "ui_fakes.hpp"

namespace kelvo::ui {
namespace {

using fakes::RecordingBoxes;

// Wraps one exception type and its text in a plain callable, so that a single table can hold
// throws of different types. Only the pointer is captured, so the message must outlive the
// callable, as a string literal does.
template <class E>
std::function<void()> thrower(const char* message) {
  return [message] { throw E(message); };
}

// One kind of exception with what it should be described as. The throw waits inside raise until
// the test calls it within its try block.
struct DescribeRow {
  const char* kind;
  std::function<void()> raise;
  const char* english;
  const char* spanish;
  MessageLevel level;
};

TEST(Describe, FirstMatchingKindGivesTitleAndLevelInBothLanguages) {
  // Related kinds can be told apart only by their type. A duplicate budget code is a budget
  // warning, while a duplicate category name falls through to "Unexpected Error".
  const std::vector<DescribeRow> rows{
      {"budget validation", thrower<BudgetValidationError>("bad cell"), "Budget Error",
       "Error de presupuesto", MessageLevel::Warning},
      {"duplicate budget code", thrower<DuplicateBudgetCodeError>("dup"), "Budget Error",
       "Error de presupuesto", MessageLevel::Warning},
      {"sqlite", thrower<OperationalError>("locked"), "Database Error", "Error de base de datos",
       MessageLevel::Error},
      {"integrity", thrower<IntegrityError>("unique"), "Database Error", "Error de base de datos",
       MessageLevel::Error},
      {"csv", thrower<CsvError>("bad quote"), "CSV Error", "Error de CSV", MessageLevel::Error},
      {"encoding", thrower<EncodingError>("bad byte"), "Encoding Error", "Error de codificación",
       MessageLevel::Error},
      {"file not found", thrower<FileNotFoundError>("gone"), "File Error", "Error de archivo",
       MessageLevel::Error},
      {"os error",
       [] {
         throw std::filesystem::filesystem_error(
             "gone", std::make_error_code(std::errc::no_such_file_or_directory));
       },
       "File Error", "Error de archivo", MessageLevel::Error},
      {"value", thrower<ValueError>("Invalid money value: 'abc'"), "Invalid Data",
       "Datos inválidos", MessageLevel::Warning},
      {"runtime", thrower<RuntimeError>("Failed to read"), "Operation Failed", "La operación falló",
       MessageLevel::Error},
      {"schema", thrower<DatabaseSchemaError>("legacy"), "Operation Failed", "La operación falló",
       MessageLevel::Error},
      {"sync conflict", thrower<MasterDataSyncConflictError>("conflict"), "Operation Failed",
       "La operación falló", MessageLevel::Error},
      {"download cancelled", thrower<DownloadCancelledError>("cancelled"), "Operation Failed",
       "La operación falló", MessageLevel::Error},
      {"type", thrower<TypeError>("not a list"), "Unexpected Error", "Error inesperado",
       MessageLevel::Error},
      {"duplicate category", thrower<DuplicateCategoryNameError>("dup"), "Unexpected Error",
       "Error inesperado", MessageLevel::Error},
      {"logic", thrower<std::logic_error>("oops"), "Unexpected Error", "Error inesperado",
       MessageLevel::Error},
  };
  for (const DescribeRow& row : rows) {
    SCOPED_TRACE(row.kind);
    try {
      row.raise();
      FAIL() << "nothing thrown";
    } catch (const std::exception& error) {
      // The error is held as a std::exception reference here, so the kind has to come from its
      // dynamic type. Without a language the title is English.
      const ErrorDescriptor en = describe(error);
      EXPECT_EQ(en.title, QString::fromUtf8(row.english));
      // Compared with what() rather than the table, because the standard library adds its own
      // wording to the text of a filesystem_error.
      EXPECT_EQ(en.message, QString::fromUtf8(error.what()));
      EXPECT_EQ(en.level, row.level);
      EXPECT_EQ(describe(error, QStringLiteral("ES")).title, QString::fromUtf8(row.spanish));
      // This form takes no exception, so it works only inside a handler, while the exception is
      // still the current one.
      EXPECT_EQ(describe_current_exception(QStringLiteral("es")).title,
                QString::fromUtf8(row.spanish));
    }
  }
  // Anything that is no exception of ours or the library's.
  try {
    // An int has no what(), so the description has a title and level but an empty message. The
    // unknown language "fr" gives the English title.
    throw 42;
  } catch (...) {
    const ErrorDescriptor other = describe_current_exception(QStringLiteral("fr"));
    EXPECT_EQ(other.title, QStringLiteral("Unexpected Error"));
    EXPECT_TRUE(other.message.isEmpty());
    EXPECT_EQ(other.level, MessageLevel::Error);
  }
}

TEST(Routing, TitlesCarryingTheProductWordGoToTheChat) {
  // The word is found anywhere in the title and in any case, so "superkelvo" counts. It must be
  // unbroken, so "KEL VO" in the second list does not.
  for (const char* title : {"KELVO", "kelvo", "KELVO Advisor", "  KeLvO \t\t  Advisor ",
                            "KELVO – Download Error", "KELVO Mobile Sync", "superkelvo"}) {
    EXPECT_TRUE(routes_to_chat(QString::fromUtf8(title))) << title;
  }
  for (const char* title : {"Settings", "Validation", "Invalid Data", "", "KEL VO"})
    EXPECT_FALSE(routes_to_chat(QString::fromUtf8(title))) << title;
}

TEST(Routing, LevelTexts) {
  EXPECT_EQ(message_level_from_text(QStringLiteral("error")), MessageLevel::Error);
  EXPECT_EQ(message_level_from_text(QStringLiteral("warning")), MessageLevel::Warning);
  EXPECT_EQ(message_level_from_text(QStringLiteral("info")), MessageLevel::Info);
  // A level text that is not known counts as Info, even one that sounds severe.
  EXPECT_EQ(message_level_from_text(QStringLiteral("critical")), MessageLevel::Info);
}

// A window stand-in that offers every part of the host, or only some.
class FakeHost final : public NotificationHost {
 public:
  QStatusBar* notification_status_bar() override { return &status_bar; }
  bool set_notification_status(const QString& text) override {
    label.setText(text);
    return true;
  }
  QString notification_language() const override { return language; }
  // False tells the service that no chat took the text, and the service then opens a box instead.
  bool append_notification_to_chat(const QString& text) override {
    if (!has_chat)
      return false;
    chat.push_back(text);
    return true;
  }
  QWidget* notification_footer() override { return &footer; }
  QAction* notification_prompt_action() override { return &toggle; }
  QWidget* notification_chat_content() override { return &chat_content; }
  QWidget* notification_widget() override { return &window; }
  MessageBoxes& notification_boxes() override { return boxes; }

  QString language = QStringLiteral("en");
  bool has_chat = true;
  QWidget window;
  QStatusBar status_bar;
  // Starts with a known text, so that a test can tell an untouched label from one the service has
  // set.
  QLabel label{QStringLiteral("●  Ready")};
  QWidget footer;
  QWidget chat_content;
  QAction toggle;
  QStringList chat;
  RecordingBoxes boxes;
};

class NotificationServiceTest : public ::testing::Test {
 protected:
  // Starts with the pane closed in all three places: toggle unchecked, footer and chat content
  // hidden. A test can then see that the service opened it.
  NotificationServiceTest() {
    host.toggle.setCheckable(true);
    host.toggle.setChecked(false);
    host.footer.hide();
    host.chat_content.hide();
  }
  FakeHost host;
  // Built on the host above, so it has to stay below it: members are created in order and
  // destroyed in reverse.
  NotificationService service{host};
};

TEST_F(NotificationServiceTest, BlankMessageShowsNothing) {
  // A product title would go to the chat, but a message of nothing but white space stops before
  // any output, the status bar and label included.
  service.error(QStringLiteral("KELVO"), QStringLiteral(" \t\n "));
  service.warning(QStringLiteral("Settings"), QString());
  EXPECT_TRUE(host.status_bar.currentMessage().isEmpty());
  EXPECT_EQ(host.label.text(), QStringLiteral("●  Ready"));
  EXPECT_TRUE(host.chat.isEmpty());
  EXPECT_TRUE(host.boxes.boxes.empty());
  EXPECT_TRUE(host.footer.isHidden());
}

TEST_F(NotificationServiceTest, ProductTitleShowsThePaneAndAppendsAfterTheStatus) {
  // The spaces around the text are trimmed once for every output, so the status bar and the chat
  // both show "engine failed".
  service.error(QStringLiteral("KELVO"), QStringLiteral("  engine failed  "));
  EXPECT_EQ(host.status_bar.currentMessage(), QStringLiteral("engine failed"));
  EXPECT_EQ(host.label.text(), QStringLiteral("●  Attention required"));
  EXPECT_EQ(host.chat, QStringList{QStringLiteral("engine failed")});
  EXPECT_FALSE(host.footer.isHidden());
  EXPECT_FALSE(host.chat_content.isHidden());
  EXPECT_TRUE(host.toggle.isChecked());
  EXPECT_TRUE(host.boxes.boxes.empty());
}

TEST_F(NotificationServiceTest, OtherTitlesOpenABoxOfTheLevel) {
  QWidget dialog;
  service.warning(QStringLiteral("Settings"), QStringLiteral("Check the name"), &dialog);
  // No parent is passed here, so the box is expected over the host's own window.
  service.info(QStringLiteral("Import"), QStringLiteral("3 rows"));
  ASSERT_EQ(host.boxes.boxes.size(), 2U);
  EXPECT_EQ(host.boxes.boxes[0].parent, &dialog);
  EXPECT_EQ(host.boxes.boxes[0].level, MessageLevel::Warning);
  EXPECT_EQ(host.boxes.boxes[0].title, QStringLiteral("Settings"));
  EXPECT_EQ(host.boxes.boxes[0].text, QStringLiteral("Check the name"));
  EXPECT_EQ(host.boxes.boxes[1].parent, &host.window);
  EXPECT_EQ(host.boxes.boxes[1].level, MessageLevel::Info);
  // The warning set the label; the info after it left it.
  EXPECT_EQ(host.label.text(), QStringLiteral("●  Review latest message"));
  EXPECT_EQ(host.status_bar.currentMessage(), QStringLiteral("3 rows"));
  EXPECT_TRUE(host.chat.isEmpty());
  EXPECT_TRUE(host.footer.isHidden());
}

TEST_F(NotificationServiceTest, SpanishLabelsAndNoChatPaneMeansABox) {
  host.language = QStringLiteral("es");
  // The title still routes to the chat, but the host now refuses the text. The warning has to end
  // up in a box rather than be lost.
  host.has_chat = false;
  service.warning(QStringLiteral("KELVO"), QStringLiteral("aviso"));
  EXPECT_EQ(host.label.text(), QStringLiteral("●  Revisa el mensaje reciente"));
  ASSERT_EQ(host.boxes.boxes.size(), 1U);
  EXPECT_EQ(host.boxes.boxes[0].title, QStringLiteral("KELVO"));
  service.error(QStringLiteral("x"), QStringLiteral("fallo"));
  EXPECT_EQ(host.label.text(), QStringLiteral("●  Atencion requerida"));
}

// A notifier window for the walk up the widget tree.
class NotifierWidget final : public QWidget, public UserNotifier {
 public:
  // Records a null widget, so a test can tell which of the two overloads was called.
  void notify_user_message(const QString& title, const QString& message,
                           MessageLevel level) override {
    received.push_back({nullptr, level, title, message});
  }
  void notify_user_message(QWidget* widget, const QString& title, const QString& message,
                           MessageLevel level) override {
    received.push_back({widget, level, title, message});
  }
  // Differs from the English default, so a title in Spanish shows that the notifier was asked for
  // its language.
  QString notification_language() const override { return QStringLiteral("es"); }
  std::vector<fakes::ShownBox> received;
};

class ShowUserMessageTest : public ::testing::Test {
 protected:
  // The recorder is ready by now, since default member initializers run before the constructor
  // body. The destructor puts the earlier boxes back.
  ShowUserMessageTest() { previous = set_fallback_message_boxes(fallback); }
  ~ShowUserMessageTest() override { set_fallback_message_boxes(previous); }
  std::shared_ptr<RecordingBoxes> fallback = std::make_shared<RecordingBoxes>();
  std::shared_ptr<MessageBoxes> previous;
};

TEST_F(ShowUserMessageTest, WalksUpToTheNotifierWithoutPassingTheWidget) {
  // Declared before the dialog below, so the dialog is destroyed first and leaves its parent's
  // children. In the other order the page would delete an object that lives on the stack.
  NotifierWidget window;
  auto* page = new QWidget(&window);
  auto* field = new QLabel(page);
  show_user_message(field, QStringLiteral("Validation"), QStringLiteral("  Name required "),
                    MessageLevel::Warning);
  // A dialog parented to a page is its own top-level window, yet its
  // parent chain still reaches the notifier.
  QDialog dialog(page);
  show_user_message(&dialog, QStringLiteral("Saved"), QStringLiteral("ok"));
  // Blank once trimmed, so it is dropped. That is why three calls leave only two messages.
  show_user_message(field, QStringLiteral("Validation"), QStringLiteral("   "));
  ASSERT_EQ(window.received.size(), 2U);
  EXPECT_EQ(window.received[0].parent, nullptr);
  EXPECT_EQ(window.received[0].text, QStringLiteral("Name required"));
  EXPECT_EQ(window.received[0].level, MessageLevel::Warning);
  EXPECT_EQ(window.received[1].title, QStringLiteral("Saved"));
  EXPECT_TRUE(fallback->boxes.empty());
}

TEST_F(ShowUserMessageTest, NoNotifierOpensABoxOverTheWidgetItself) {
  QDialog lonely;
  // With no notifier above it, the widget that was passed becomes the parent of the box. A null
  // widget, as in the next call, gives a box without a parent.
  show_user_message(&lonely, QStringLiteral("Validation"), QStringLiteral("bad"),
                    MessageLevel::Error);
  show_user_message(nullptr, QStringLiteral("Info"), QStringLiteral("hello"));
  ASSERT_EQ(fallback->boxes.size(), 2U);
  EXPECT_EQ(fallback->boxes[0].parent, &lonely);
  EXPECT_EQ(fallback->boxes[0].level, MessageLevel::Error);
  EXPECT_EQ(fallback->boxes[0].text, QStringLiteral("bad"));
  EXPECT_EQ(fallback->boxes[1].parent, nullptr);
}

TEST_F(ShowUserMessageTest, GuardedReportsWhatEscapesTheWork) {
  NotifierWidget window;
  auto* page = new QWidget(&window);
  // The result is true when the work ran to its end and false when something was thrown. The
  // exception is reported and does not reach the caller.
  EXPECT_TRUE(guarded(page, [] {}));
  EXPECT_FALSE(guarded(page, [] { throw ValueError("Amount must be positive"); }));
  EXPECT_FALSE(guarded(page, [] { throw 7; }));
  ASSERT_EQ(window.received.size(), 2U);
  // Described in the notifier's language.
  EXPECT_EQ(window.received[0].title, QStringLiteral("Datos inválidos"));
  EXPECT_EQ(window.received[0].text, QStringLiteral("Amount must be positive"));
  EXPECT_EQ(window.received[0].level, MessageLevel::Warning);
  // A failure without a text still shows something.
  EXPECT_EQ(window.received[1].title, QStringLiteral("Error inesperado"));
  // An int carries no text, and a blank message would be dropped on the way to the user, so the
  // title is repeated as the text.
  EXPECT_EQ(window.received[1].text, QStringLiteral("Error inesperado"));
  QWidget lonely;
  EXPECT_FALSE(guarded(&lonely, [] { throw RuntimeError("Failed to save"); }));
  ASSERT_EQ(fallback->boxes.size(), 1U);
  // Without a notifier there is no language to ask for, and the title is English.
  EXPECT_EQ(fallback->boxes[0].title, QStringLiteral("Operation Failed"));
}

}  // namespace
}  // namespace kelvo::ui
