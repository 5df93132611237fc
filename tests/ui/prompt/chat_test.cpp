/*
 * Checks the chat's message state, its text escaping and the command field's history, each on an
 * object of its own with no window or database behind it. ChatState is driven by direct calls:
 * blocks appended before the next reset_pending_batch belong to one batch, and the view rests on
 * that batch's first block until it is paged. HistoryLineEdit gets its commands through push and
 * is then browsed with real key events, so the tests cover its key handling as well as its list.
 */
#include "kelvo/ui/prompt/chat.hpp"

#include <gtest/gtest.h>

#include <QTest>

namespace kelvo::ui {
namespace {

TEST(ChatStateTest, BatchesKeepTheViewOnTheirFirstBlock) {
  ChatState state;
  EXPECT_FALSE(state.has_current());
  EXPECT_EQ(state.current(), std::nullopt);
  // append_block returns true only for the block that opens a batch, which is also the one that
  // moves the view. The second block returns false and is reached by paging.
  EXPECT_TRUE(state.append_block(QStringLiteral("reply")));
  EXPECT_FALSE(state.append_block(QStringLiteral("summary")));
  EXPECT_EQ(state.pending_batch_start(), 0);
  EXPECT_EQ(state.current_index(), 0);
  EXPECT_FALSE(state.can_prev());
  EXPECT_TRUE(state.can_next());
  EXPECT_EQ(state.next(), QStringLiteral("summary"));
  EXPECT_EQ(state.next(), QStringLiteral("summary"));  // stays on the last
  EXPECT_EQ(state.prev(), QStringLiteral("reply"));
  EXPECT_EQ(state.prev(), QStringLiteral("reply"));  // stays on the first
  state.reset_pending_batch();
  // A new batch moves the view to its first block, even after paging back.
  EXPECT_TRUE(state.append_block(QStringLiteral("analysis 1")));
  EXPECT_FALSE(state.append_block(QStringLiteral("analysis 2")));
  // The first batch fills indexes 0 and 1, so the new one opens at index 2. Its second block
  // raises the count to 4 without moving the view on to index 3.
  EXPECT_EQ(state.current_index(), 2);
  EXPECT_EQ(state.current_message(), QStringLiteral("analysis 1"));
  EXPECT_EQ(state.message_count(), 4);
  state.clear();
  EXPECT_EQ(state.message_count(), 0);
  // An empty chat has index -1, not 0, and clearing also forgets the open batch, so the next block
  // would have to open a new one.
  EXPECT_EQ(state.current_index(), -1);
  EXPECT_EQ(state.pending_batch_start(), std::nullopt);
  EXPECT_FALSE(state.can_next());
  EXPECT_FALSE(state.can_prev());
}

TEST(ChatStateTest, EscapingTouchesOnlyTheThreeMarkupCharacters) {
  EXPECT_EQ(escape_chat_text(QStringLiteral("<b>x</b> & \"y\" 'z'")),
            QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; \"y\" 'z'"));
}

// Key presses in order; the field's text after each.
struct HistoryCase {
  const char* name;
  QStringList pushed;
  QString typed;
  std::vector<Qt::Key> keys;
  // Holds one entry per key, because the loop reads both lists with the same index.
  QStringList expected;
};

TEST(HistoryLineEditTest, UpAndDownBrowseTheSubmittedCommands) {
  const QString ab = QStringLiteral("abc");
  const std::vector<HistoryCase> cases{
      {"up then down gives the unsent text back",
       {QStringLiteral("one"), QStringLiteral("two")},
       ab,
       {Qt::Key_Up, Qt::Key_Down},
       {QStringLiteral("two"), ab}},
      {"up stops on the oldest",
       {QStringLiteral("one"), QStringLiteral("two")},
       ab,
       {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down},
       {QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("two"),
        ab}},
      {"up on an empty history does nothing", {}, ab, {Qt::Key_Up}, {ab}},
      {"down while not browsing does nothing", {QStringLiteral("one")}, ab, {Qt::Key_Down}, {ab}},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryLineEdit edit;
    for (const QString& command : c.pushed)
      edit.push(command);
    edit.setText(c.typed);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      QTest::keyClick(&edit, c.keys[i]);
      EXPECT_EQ(edit.text(), c.expected[static_cast<qsizetype>(i)]) << "after key " << i;
      // Recalled text leaves the cursor at its end and nothing selected, so that typing on extends
      // the command instead of replacing it.
      EXPECT_EQ(edit.cursorPosition(), edit.text().size());
      EXPECT_FALSE(edit.hasSelectedText());
    }
  }
}

TEST(HistoryLineEditTest, PushSkipsBlanksAndImmediateRepeatsAndEndsBrowsing) {
  HistoryLineEdit edit;
  for (const char* command : {"a", "a", "", "b", "a"})
    edit.push(QString::fromLatin1(command));
  // The second "a" repeats the newest entry and is dropped, as is the blank. The last "a" stays
  // because "b" lies between them: only neighbours are compared.
  EXPECT_EQ(edit.history(), (QStringList{"a", "b", "a"}));
  QTest::keyClick(&edit, Qt::Key_Up);
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), QStringLiteral("b"));
  // Editing keeps the position; the next key replaces the edited text.
  QTest::keyClicks(&edit, QStringLiteral("xx"));
  // The two Up presses went from the newest "a" to "b" at index 1. Typing did not move that
  // position, so this Up goes to index 0 rather than starting again from the newest entry.
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), QStringLiteral("a"));
  // A push puts the position back behind the newest entry. Down therefore leaves the cleared field
  // empty, and Up begins with "c".
  edit.push(QStringLiteral("c"));
  edit.clear();
  QTest::keyClick(&edit, Qt::Key_Down);  // no longer browsing
  EXPECT_EQ(edit.text(), QString());
  QTest::keyClick(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), QStringLiteral("c"));
}

}  // namespace
}  // namespace kelvo::ui
