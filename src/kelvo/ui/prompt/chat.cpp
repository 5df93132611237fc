/*
 * Stores chat blocks with a paging position, browses submitted commands in the prompt field, and
 * draws the current block as HTML. A reply is trimmed, appended to ChatState and then drawn from
 * there; paging and clearing also change the state first and redraw afterwards. Blocks are stored
 * as plain text and escaped only when drawn.
 */
#include "kelvo/ui/prompt/chat.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>

namespace kelvo::ui {

bool ChatState::append_block(const QString& block) {
  const bool opened = !batch_start_.has_value();
  // The start is taken before the push, when the count equals the new block's index. With three
  // blocks stored, the next one opens a batch at 3; a second one lands at 4, but index_ goes back
  // to 3.
  if (opened)
    batch_start_ = message_count();
  messages_.push_back(block);
  index_ = *batch_start_;
  return opened;
}

std::optional<QString> ChatState::current() {
  // Returning early on an empty list also keeps std::clamp from getting an upper bound of -1,
  // below its lower bound.
  if (messages_.isEmpty() || index_ < 0)
    return std::nullopt;
  index_ = std::clamp(index_, 0, message_count() - 1);
  return messages_[index_];
}

std::optional<QString> ChatState::prev() {
  if (index_ > 0)
    --index_;
  return current();
}

std::optional<QString> ChatState::next() {
  if (index_ >= 0 && index_ < message_count() - 1)
    ++index_;
  return current();
}

// Dropping the batch start matters too: a stale one would point past the emptied list at the next
// append.
void ChatState::clear() {
  messages_.clear();
  index_ = -1;
  batch_start_.reset();
}

void HistoryLineEdit::push(const QString& command) {
  // Only the newest entry is compared, so a, b, a is stored in full.
  if (!command.isEmpty() && (history_.isEmpty() || history_.back() != command))
    history_.push_back(command);
  cursor_ = -1;
  unsent_.clear();
}

void HistoryLineEdit::show_entry(const QString& entry) {
  setText(entry);
  deselect();
  end(false);
}

void HistoryLineEdit::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(history_.size());
  if (event->key() == Qt::Key_Up) {
    event->accept();
    if (count == 0)
      return;
    if (cursor_ == -1) {
      // Saves the draft before history replaces it. With history a, b: Up shows b, Up shows a,
      // Down shows b, and Down again brings the draft back.
      unsent_ = text();
      cursor_ = count - 1;
    } else if (cursor_ > 0) {
      --cursor_;
    }
    show_entry(history_[cursor_]);
    return;
  }
  if (event->key() == Qt::Key_Down) {
    event->accept();
    if (cursor_ == -1)
      return;
    if (cursor_ + 1 >= count) {
      cursor_ = -1;
      show_entry(unsent_);
    } else {
      ++cursor_;
      show_entry(history_[cursor_]);
    }
    return;
  }
  QLineEdit::keyPressEvent(event);
}

QString escape_chat_text(const QString& text) {
  QString out = text;
  // The ampersand must go first; otherwise "<" would become "&lt;" and then "&amp;lt;".
  out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  return out;
}

// Both values go into one arg call, so a "%1" inside the message stays literal instead of being
// replaced by a second pass.
QString chat_block_html(const QString& inner_html, const QString& colour_name) {
  return QStringLiteral("<div style=\"color:%1; white-space:pre-wrap;\">%2</div>")
      .arg(colour_name, inner_html);
}

void MainWindowChatPresenter::append_assistant(const QString& text) {
  const QString block = text.trimmed();
  if (block.isEmpty())
    return;
  if (state_.append_block(block)) {
    // The batch closes when control is back in the event loop; the browser
    // is the timer's context, so a closed window cancels it.
    ChatState* state = &state_;
    QTimer::singleShot(0, widgets_.browser, [state] { state->reset_pending_batch(); });
  }
  show_current_message();
}

QString MainWindowChatPresenter::primary_colour() const {
  return widgets_.browser->palette().color(QPalette::Link).name();
}

// The placeholder is not escaped, so markup in it takes effect.
QString MainWindowChatPresenter::placeholder_html() const {
  return chat_block_html(placeholder_, primary_colour());
}

void MainWindowChatPresenter::show_current_message() {
  const std::optional<QString> block = state_.current();
  widgets_.browser->setHtml(block ? chat_block_html(escape_chat_text(*block), primary_colour())
                                  : placeholder_html());
  update_navigation();
}

void MainWindowChatPresenter::update_navigation() {
  // The index counts from 0 and is -1 when nothing is shown: index 2 of 5 reads "3 / 5", an empty
  // chat "0 / 0".
  const int shown = state_.current_index() + 1;
  widgets_.counter->setText(
      QStringLiteral("%1 / %2").arg(std::max(shown, 0)).arg(state_.message_count()));
  widgets_.clear->setEnabled(state_.message_count() > 0);
  widgets_.prev->setEnabled(state_.can_prev());
  widgets_.next->setEnabled(state_.can_next());
}

void MainWindowChatPresenter::clear() {
  state_.clear();
  show_current_message();
}

void MainWindowChatPresenter::show_previous() {
  state_.prev();
  show_current_message();
}

void MainWindowChatPresenter::show_next() {
  state_.next();
  show_current_message();
}

}  // namespace kelvo::ui
