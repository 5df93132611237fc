// The window's prompt bar: the chat pane, the quick-action row, the input
// row, and running one typed sentence through the pipeline on a worker
// thread until its directive has been applied.
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "kelvo/ai/executor_resolvers.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/logging.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"
#include "kelvo/ui/common/catalog_text.hpp"
#include "kelvo/ui/prompt/command_coordinator.hpp"
#include "kelvo/ui/shell/main_window.hpp"

namespace kelvo::ui {
namespace {

const core::Logger& prompt_log() {
  static const core::Logger instance("kelvo.ui.main_window_prompt");
  return instance;
}

const QString CHAT_BUTTON_STYLE = QStringLiteral(
    "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:3px 10px;"
    "font-size:11px;}");
const QString QUICK_BUTTON_STYLE = QStringLiteral(
    "QPushButton{border:1px solid palette(mid);border-radius:4px;padding:4px 10px;"
    "font-size:11px;}");

// The quick actions: button text key, the template it puts in the field,
// and the template that carries the amount of the sentence just answered
// (none for the report).
struct QuickAction {
  // Also the key by which retext_prompt_panel() finds the button again, so it has to be unique
  // within the row.
  const char* object_name;
  const char* label_key;
  const char* template_key;
  const char* amount_template_key;
};
constexpr QuickAction QUICK_ACTIONS[] = {
    {"quick_add_income_btn", "quick.add_income", "quick.template.add_income",
     "quick.template.add_income_amount"},
    {"quick_add_expense_btn", "quick.add_expense", "quick.template.add_expense",
     "quick.template.add_expense_amount"},
    {"quick_report_btn", "quick.report", "quick.template.report", nullptr},
};

// The amount the assistant read as the plain total of the sentence just
// answered, written in the book's separators with all its decimals, so that
// it reads back as the same amount; empty when there is none.
QString quick_amount(db::Database& db, const std::optional<double>& amount) {
  // An Error while the book's format is read or applied ends in an empty text, so the quick action
  // falls back to its template without an amount.
  try {
    // NaN, infinity, zero and negative amounts count as no amount.
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
      return {};
    const core::NumberFormatConfig format = ai::book_number_format(db);
    // Room for any finite double in fixed notation: the largest has 309 digits before the point,
    // and the smallest take about 326 characters.
    std::array<char, 400> buf{};
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // They serve only to count the decimals: 1500 has no point and gets 0, 12.5 has one and is
    // raised to 2, 0.125 keeps its 3. format_number() then writes the amount with the book's
    // separators.
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), *amount, std::chars_format::fixed);
    const std::string_view shortest(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    const std::size_t point = shortest.find('.');
    const int decimals = point == std::string_view::npos
                             ? 0
                             : std::max(2, static_cast<int>(shortest.size() - point - 1));
    return QString::fromStdString(core::format_number(*amount, format, decimals));
  } catch (const Error& e) {
    prompt_log().warning("The amount of the command could not be written: {}", e.what());
    return {};
  }
}

QPushButton* chat_button(const QString& label, const char* name, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(QLatin1String(name));
  button->setStyleSheet(CHAT_BUTTON_STYLE);
  return button;
}

}  // namespace

// Builds the panel from the inside out: mode switch, reply frame, quick actions, input row, and
// last the presenter, which needs the reply frame's widgets to exist. footer_ must be there
// already, as it becomes the parent.
QWidget* MainWindow::make_prompt_panel() {
  auto* panel = new QWidget(footer_);
  panel->setObjectName(QStringLiteral("prompt_panel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The switch is built first so that selecting the stored mode fires
  // nothing; it is placed in the input row below.
  QWidget* mode_switch = make_mode_switch(panel);

  chat_content_ = new QFrame(panel);
  chat_content_->setObjectName(QStringLiteral("chat_content"));
  auto* content = new QVBoxLayout(chat_content_);
  content->setContentsMargins(10, 6, 10, 6);
  content->setSpacing(4);
  content->addWidget(make_reply_frame(chat_content_));
  content->addWidget(make_quick_actions(chat_content_));
  QWidget* input_row = make_input_row(chat_content_);
  // The cast relies on make_input_row() giving its row a QHBoxLayout. Inserting at 0 puts the
  // switch left of the field and moves it from the panel to the row as its parent.
  static_cast<QHBoxLayout*>(input_row->layout())->insertWidget(0, mode_switch);
  content->addWidget(input_row);
  layout->addWidget(chat_content_);

  // Created after make_reply_frame(), which sets the five widget pointers handed over here. From
  // now on the null checks in append_chat_assistant() and show_chat_message() let messages
  // through.
  chat_presenter_ = std::make_unique<MainWindowChatPresenter>(
      chat_state_,
      ChatWidgets{response_browser_, chat_counter_lbl_, chat_clear_btn_, chat_prev_btn_,
                  chat_next_btn_},
      text("prompt.response_placeholder"));
  chat_presenter_->show_current_message();
  return panel;
}

// Puts the texts of the current language into the existing widgets, so the selected mode, a
// half-typed sentence and the chat stay as they are. The panel must have been built, since the
// pointers are used unchecked. Mode entries are found by their data, which does not change with
// the language.
void MainWindow::retext_prompt_panel() {
  mode_switch_->setItemText(mode_switch_->findData(QString::fromLatin1(ASSISTANT_MODE)),
                            text("settings.mode.assistant"));
  mode_switch_->setItemText(mode_switch_->findData(QString::fromLatin1(CHAT_MODE)),
                            text("settings.mode.chat"));
  for (const QuickAction& action : QUICK_ACTIONS) {
    if (auto* button =
            quick_btns_frame_->findChild<QPushButton*>(QLatin1String(action.object_name)))
      button->setText(text(action.label_key));
  }
  chat_clear_btn_->setText(text("chat.clear"));
  chat_prev_btn_->setText(text("chat.prev"));
  chat_next_btn_->setText(text("chat.next"));
  input_->setPlaceholderText(text("prompt.placeholder"));
  send_btn_->setText(text("prompt.send"));
  // The new placeholder goes in before the redraw, so that the redraw can already use it.
  chat_presenter_->set_placeholder(text("prompt.response_placeholder"));
  chat_presenter_->show_current_message();
}

// Each entry shows a translated label and carries the mode's identifier as its data;
// selected_interaction_mode() reads the data, so the labels can change freely.
QWidget* MainWindow::make_mode_switch(QWidget* parent) {
  mode_switch_ = new QComboBox(parent);
  mode_switch_->setObjectName(QStringLiteral("mode_switch"));
  mode_switch_->addItem(text("settings.mode.assistant"), QString::fromLatin1(ASSISTANT_MODE));
  mode_switch_->addItem(text("settings.mode.chat"), QString::fromLatin1(CHAT_MODE));
  // findData() gives -1 for a stored mode that is not in the list; the combo box then stays on its
  // first entry, the assistant mode.
  const int index = mode_switch_->findData(QString::fromStdString(stored_interaction_mode()));
  if (index >= 0)
    mode_switch_->setCurrentIndex(index);
  mode_switch_->setStyleSheet(
      QStringLiteral("QComboBox{border:1px solid palette(mid);border-radius:3px;padding:2px 6px;"
                     "font-size:11px;}"));
  // Shown once the model state reports a chat engine ready.
  mode_switch_->setVisible(false);
  return mode_switch_;
}

QWidget* MainWindow::make_reply_frame(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("reply_frame"));
  frame->setStyleSheet(
      QStringLiteral("QFrame#reply_frame{border:1px solid palette(mid);border-radius:4px;"
                     "background:palette(base);}"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);

  response_browser_ = new QTextBrowser(frame);
  response_browser_->setObjectName(QStringLiteral("response_browser"));
  // A click on a web link in a reply is not passed to the system's browser.
  response_browser_->setOpenExternalLinks(false);
  response_browser_->setStyleSheet(
      QStringLiteral("QTextBrowser{border:none;font-size:12px;padding:4px;background:transparent;"
                     "color:palette(text);}"));
  // Between 50 and 70 pixels high, so a long reply scrolls instead of pushing the input row down.
  response_browser_->setMinimumHeight(50);
  response_browser_->setMaximumHeight(70);
  response_browser_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  response_browser_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(response_browser_);

  auto* nav = new QHBoxLayout();
  nav->setSpacing(6);
  nav->addStretch(1);
  chat_clear_btn_ = chat_button(text("chat.clear"), "chat_clear_btn", frame);
  chat_prev_btn_ = chat_button(text("chat.prev"), "chat_prev_btn", frame);
  chat_counter_lbl_ = new QLabel(QStringLiteral("0 / 0"), frame);
  chat_counter_lbl_->setObjectName(QStringLiteral("chat_counter_lbl"));
  chat_counter_lbl_->setStyleSheet(QStringLiteral("font-size:11px;"));
  chat_counter_lbl_->setMinimumWidth(52);
  chat_counter_lbl_->setAlignment(Qt::AlignCenter);
  chat_next_btn_ = chat_button(text("chat.next"), "chat_next_btn", frame);
  nav->addWidget(chat_clear_btn_);
  nav->addWidget(chat_prev_btn_);
  nav->addWidget(chat_counter_lbl_);
  nav->addWidget(chat_next_btn_);
  layout->addLayout(nav);

  // The three handlers look up chat_presenter_ when clicked, not now: make_prompt_panel() creates
  // it only after this frame.
  connect(chat_clear_btn_, &QPushButton::clicked, this, [this] { chat_presenter_->clear(); });
  connect(chat_prev_btn_, &QPushButton::clicked, this,
          [this] { chat_presenter_->show_previous(); });
  connect(chat_next_btn_, &QPushButton::clicked, this, [this] { chat_presenter_->show_next(); });
  return frame;
}

// Builds one button for each entry of QUICK_ACTIONS. The row starts hidden;
// after_command_success() shows it when the directive asks for it, and before_command() and
// prefill() hide it again.
QWidget* MainWindow::make_quick_actions(QWidget* parent) {
  quick_btns_frame_ = new QFrame(parent);
  quick_btns_frame_->setObjectName(QStringLiteral("quick_btns_frame"));
  quick_btns_frame_->setStyleSheet(
      QStringLiteral("QFrame#quick_btns_frame{background:transparent;}"));
  auto* layout = new QHBoxLayout(quick_btns_frame_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  for (const QuickAction& action : QUICK_ACTIONS) {
    auto* button = new QPushButton(text(action.label_key), quick_btns_frame_);
    button->setObjectName(QLatin1String(action.object_name));
    button->setStyleSheet(QUICK_BUTTON_STYLE);
    // The entry is captured by copy, as the loop variable ends with its pass; the pointers in it
    // lead to string literals, which last as long as the program.
    connect(button, &QPushButton::clicked, this, [this, action] {
      // "Add Expense" after "income or expense?" keeps the amount just read,
      // written in the separators set now.
      const QString amount = quick_amount(db_, kept_amount_);
      // With 12.5 kept and a point as the decimal separator, "Add Expense" fills in its amount
      // template with 12.50. The report has no such template and takes the plain one even when an
      // amount is kept.
      if (action.amount_template_key != nullptr && !amount.isEmpty()) {
        prefill(catalog_text(action.amount_template_key, language_, {},
                             {{"amount", amount.toStdString()}}));
      } else {
        prefill(text(action.template_key));
      }
    });
    layout->addWidget(button);
  }
  layout->addStretch(1);
  quick_btns_frame_->setVisible(false);
  return quick_btns_frame_;
}

QWidget* MainWindow::make_input_row(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("input_row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  input_ = new HistoryLineEdit(row);
  input_->setObjectName(QStringLiteral("input"));
  input_->setPlaceholderText(text("prompt.placeholder"));
  input_->setStyleSheet(
      QStringLiteral("QLineEdit{border:1px solid palette(mid);border-radius:4px;padding:6px 10px;"
                     "font-size:13px;}"));
  layout->addWidget(input_, 1);

  send_btn_ = new QPushButton(text("prompt.send"), row);
  send_btn_->setObjectName(QStringLiteral("send_btn"));
  send_btn_->setFixedWidth(80);
  send_btn_->setStyleSheet(
      QStringLiteral("QPushButton{font-size:13px;}QPushButton:hover{border-color:palette(text);}"
                     "QPushButton:disabled{color:palette(mid);}"));
  layout->addWidget(send_btn_);

  // Enter and the button both lead to send(), so both are covered by the same lock in
  // set_interaction_enabled().
  connect(input_, &QLineEdit::returnPressed, this, &MainWindow::send);
  connect(send_btn_, &QPushButton::clicked, this, &MainWindow::send);
  return row;
}

void MainWindow::append_chat_assistant(const QString& message, const QString&) {
  if (chat_presenter_)
    chat_presenter_->append_assistant(message);
}

void MainWindow::show_chat_message() {
  if (chat_presenter_)
    chat_presenter_->show_current_message();
}

// Replaces whatever is in the field and leaves the cursor behind the text with nothing selected.
// Clearing the selection follows setFocus(), so the next key adds to the template instead of
// overwriting it.
void MainWindow::prefill(const QString& template_text) {
  input_->setText(template_text);
  input_->setFocus();
  input_->deselect();
  input_->end(false);
  quick_btns_frame_->setVisible(false);
}

// Switches field, button and mode together. While they are disabled, neither Enter nor a click
// reaches send(), which has no check for a running command itself. Widgets not created yet are
// skipped.
void MainWindow::set_interaction_enabled(bool enabled) {
  for (QWidget* widget : {static_cast<QWidget*>(input_), static_cast<QWidget*>(send_btn_),
                          static_cast<QWidget*>(mode_switch_)}) {
    if (widget != nullptr)
      widget->setEnabled(enabled);
  }
}

void MainWindow::set_mode_switch_visible(bool visible) {
  mode_switch_->setVisible(visible);
}

// A hidden switch counts as assistant mode even if chat is the entry selected in it, so a stored
// chat mode has no effect until the switch is shown.
QString MainWindow::selected_interaction_mode() const {
  if (mode_switch_ == nullptr || !mode_switch_->isVisibleTo(this))
    return QString::fromLatin1(ASSISTANT_MODE);
  const QString value = mode_switch_->currentData().toString();
  return value.isEmpty() ? QString::fromLatin1(ASSISTANT_MODE) : value;
}

bool MainWindow::command_running() const {
  return command_coordinator_ && command_coordinator_->is_running();
}

void MainWindow::wait_for_commands() {
  if (command_coordinator_)
    command_coordinator_->wait_for_running();
}

// Blank input is ignored and stays in the field. Otherwise the trimmed sentence goes into the
// field's history before the field is cleared, and the prompt bar is locked before the command
// starts.
void MainWindow::send() {
  const QString command = input_->text().trimmed();
  if (command.isEmpty())
    return;
  input_->push(command);
  input_->clear();
  before_command();
  start_command(command, selected_interaction_mode());
}

void MainWindow::before_command() {
  set_interaction_enabled(false);
  quick_btns_frame_->setVisible(false);
  // Forgets the amount of the previous sentence, so that a quick action cannot fill it in after
  // this one.
  kept_amount_.reset();
  set_status(text("status.processing"));
}

// Hands the sentence to the coordinator with one callback for a result and one for a failure. Both
// touch widgets, so they have to arrive on the window's thread, and both lead to finish_command(),
// which undoes the lock of before_command().
void MainWindow::start_command(const QString& command, const QString& mode) {
  command_task_ = command_coordinator_->execute(
      command, mode,
      [this](const ai::ActionResult& result) {
        // Only a sentence answered without an action keeps its amount for
        // the quick actions the answer shows, and only a plain total.
        if (result.action == "none")
          kept_amount_ = result.plain_amount;
        // Comes after the amount is stored, because this call may show the quick actions that read
        // it.
        on_result(result);
      },
      [this](const QString& message) { on_error(message); });
}

// Lets the application controller turn the result into a directive and applies it. The ways out
// without a directive unlock the prompt bar too.
void MainWindow::on_result(const ai::ActionResult& result) {
  const auto& controller = seams_.application_controller;
  if (!controller) {
    prompt_log().error("No application controller is wired; the result of action {} is dropped",
                       result.action);
    // The empty message makes after_command_error() show its generic text.
    after_command_error(QString());
    return;
  }
  std::optional<ApplicationDirective> directive;
  // directive is set only when the guarded call succeeds, so a failure must return before it is
  // dereferenced below.
  if (!guarded(this, [&] { directive = controller->handle_result(result); })) {
    finish_command();
    return;
  }
  after_command_success(*directive);
}

// Applies the directive in order: the reply, the quick actions, the page it names, the refresh,
// and last the unlocking.
void MainWindow::after_command_success(const ApplicationDirective& directive) {
  if (directive.chat_message)
    append_chat_assistant(QString::fromStdString(*directive.chat_message));
  quick_btns_frame_->setVisible(directive.show_quick_actions);
  // A page that fails while taking the directive is reported; the prompt
  // bar is unlocked whatever happens.
  guarded(this, [&] {
    // A show_report without a payload matches neither branch and changes no page, and so does any
    // other kind.
    if (directive.kind == "show_report" && directive.report_payload) {
      pages_->reports()->set_report_payload(*directive.report_payload);
    } else if (directive.kind == "run_analysis") {
      KelvoAnalysisView* analysis = pages_->analysis();
      // The period has to be set before run_report() starts, so that the report is run for it.
      analysis->set_requested_period(directive.analysis_period);
      navigate(VIEW_KELVO_ANALYSIS);
      analysis->run_report(true);
    }
  });
  // The outcome of the guarded step is not looked at, so the refresh follows a page that failed as
  // well.
  if (directive.refresh_all)
    refresh_all();
  finish_command();
}

void MainWindow::on_error(const QString& message) {
  after_command_error(message);
}

// An empty or blank message is replaced by the generic text, so the user never gets an empty
// error.
void MainWindow::after_command_error(const QString& message) {
  QString shown = message.trimmed();
  if (shown.isEmpty())
    shown = text("chat.error.generic");
  notify_user_error(text("app.name"), shown);
  finish_command();
}

// The common end of a command, whether it succeeded or failed. Enabling comes first, since a
// disabled field cannot take the keyboard focus.
void MainWindow::finish_command() {
  set_interaction_enabled(true);
  input_->setFocus();
  set_status(text("status.ready"));
}

}  // namespace kelvo::ui
