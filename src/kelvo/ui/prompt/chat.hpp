#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <optional>

class QAbstractButton;
class QLabel;
class QTextBrowser;

// The chat pane above the prompt field: the blocks it holds, the prompt
// field's command history and the presenter that draws the current block.
namespace kelvo::ui {

// The chat pane's blocks and paging position, kept in memory only. A batch is
// the run of blocks appended while one event is handled; while it is open the
// view stays on its first block.
class ChatState {
 public:
  const QStringList& messages() const { return messages_; }
  int current_index() const { return index_; }
  std::optional<int> pending_batch_start() const { return batch_start_; }
  int message_count() const { return static_cast<int>(messages_.size()); }
  bool has_current() const { return !messages_.isEmpty() && index_ >= 0; }
  bool can_prev() const { return index_ > 0; }
  bool can_next() const { return index_ >= 0 && index_ < message_count() - 1; }

  // Appends a block (the caller passes a trimmed, non-empty text) and shows
  // the open batch's first block. True when this block opened the batch.
  bool append_block(const QString& block);
  void reset_pending_batch() { batch_start_.reset(); }
  // The block on show; an index out of range is clamped and kept.
  std::optional<QString> current();
  std::optional<QString> current_message() { return current(); }
  std::optional<QString> prev();
  std::optional<QString> next();
  void clear();

 private:
  QStringList messages_;
  int index_ = -1;
  std::optional<int> batch_start_;
};

// The prompt field: Up and Down browse the submitted commands.
class HistoryLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  // Stores a submitted command unless it is empty or repeats the newest
  // entry; always ends browsing.
  void push(const QString& command);
  const QStringList& history() const { return history_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void show_entry(const QString& entry);

  QStringList history_;
  int cursor_ = -1;
  QString unsent_;
};

// "&", "<" and ">" as character entities, so markup in a reply shows as text.
QString escape_chat_text(const QString& text);
// A block of rich text in the given colour with pre-wrapped white space.
QString chat_block_html(const QString& inner_html, const QString& colour_name);

// The widgets of the chat pane the presenter draws into.
struct ChatWidgets {
  QTextBrowser* browser = nullptr;
  QLabel* counter = nullptr;
  QAbstractButton* clear = nullptr;
  QAbstractButton* prev = nullptr;
  QAbstractButton* next = nullptr;
};

// Draws the chat state into the chat pane and closes each batch on the next
// pass of the event loop.
class MainWindowChatPresenter {
 public:
  MainWindowChatPresenter(ChatState& state, ChatWidgets widgets, QString placeholder_text)
      : state_(state), widgets_(widgets), placeholder_(std::move(placeholder_text)) {}

  // Trims the text; a blank text is dropped. Otherwise appends it, closing
  // the batch it opens once control returns to the event loop, and shows it.
  void append_assistant(const QString& text);
  void show_current_message();
  void update_navigation();
  void clear();
  void show_previous();
  void show_next();
  // The colour of links in the browser's palette, the theme's primary.
  QString primary_colour() const;
  QString placeholder_html() const;
  // What the pane shows while it holds no message.
  void set_placeholder(QString placeholder_text) { placeholder_ = std::move(placeholder_text); }

 private:
  ChatState& state_;
  ChatWidgets widgets_;
  QString placeholder_;
};

}  // namespace kelvo::ui
