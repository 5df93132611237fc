/*
 * Turns transaction records into ready-to-show cells and paints the tags as badges behind the
 * description. set_state() formats each row once, and data() then only hands out the stored
 * values, so painting does no formatting of records. rows_ and shown_ run in parallel: the same
 * index means the same transaction, and both are replaced within one model reset. The tags travel
 * from data() to TagBadgesDelegate as plain strings under TAG_BADGES_ROLE, and the delegate's
 * paint() and sizeHint() measure them alike.
 */
#include "kelvo/ui/views/transactions_table_model.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <string_view>
#include <utility>

#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/ui/common/item_roles.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {
namespace {

// Badge geometry: padding inside, gap between badges and after the text.
constexpr int BADGE_PAD_X = 8;
constexpr int BADGE_PAD_Y = 2;
constexpr int BADGE_GAP = 4;
constexpr int CELL_PAD = 6;

// The size is fixed in pixels while family and weight follow the cell's font. Painting and size
// hint both measure with it, so their widths agree.
QFont badge_font(const QFont& base) {
  QFont font = base;
  font.setPixelSize(11);
  return font;
}

// Reads back what data() packs under TAG_BADGES_ROLE: a list of pairs of name and colour text. A
// cell without that role gives an empty list, and an entry that is not a pair is skipped.
QVector<TagBadge> badges_of(const QVariant& value) {
  QVector<TagBadge> badges;
  for (const QVariant& entry : value.toList()) {
    const QStringList pair = entry.toStringList();
    if (pair.size() != 2)
      continue;
    const QColor color(pair[1]);
    badges.push_back({pair[0], color.isValid() ? color : QColor(QStringLiteral("#888888"))});
  }
  return badges;
}

// A stored text as a cell shows it: a long one (a note of many pages) is
// cut to its first characters, so that a page of rows stays quick to lay out
// and small; the dialog of the row shows it whole.
QString shortened(const std::optional<std::string>& text) {
  if (!text)
    return {};
  std::string_view view(*text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < view.size(); ++i) {
    // Counts UTF-8 characters, not bytes: continuation bytes have the form 10xxxxxx and are passed
    // over. "é" is C3 A9, where C3 counts and A9 does not. The cut below therefore falls on the
    // start of a character and never splits one.
    if ((static_cast<unsigned char>(view[i]) & 0xC0) == 0x80)
      continue;
    // Tested before counting, so a text of exactly SHOWN_TEXT_CHARACTERS characters comes back
    // whole; the ellipsis appears only when one more character follows.
    if (characters == TransactionsTableModel::SHOWN_TEXT_CHARACTERS)
      return qs(view.substr(0, i)) + QChar(0x2026);
    ++characters;
  }
  return qs(view);
}

}  // namespace

// Everything that depends on language or currency is fixed here, so a change of either shows only
// after another call. The old contents go and the new ones arrive between beginResetModel() and
// endResetModel(), as views must not read the model in between.
void TransactionsTableModel::set_state(app::view_services::TransactionsViewState&& state,
                                       const app::view_services::PresentationContext& presentation,
                                       const QStringList& headers) {
  beginResetModel();
  headers_ = headers;
  // Only the transactions are moved out; the accounts, savings categories and tags in the state
  // are still read below.
  rows_ = std::move(state.transactions);
  shown_.clear();
  shown_.reserve(rows_.size());
  // Amounts carry their account's currency when the rows are not all in the
  // default one.
  const app::view_services::AccountCurrencies currencies(state.options.accounts,
                                                         presentation.default_currency);
  // Decided once over all rows, so that every amount of the page is formatted with the same flag.
  const bool with_codes = currencies.any_other(rows_);
  for (const db::TransactionListRecord& row : rows_) {
    const TxTypeIndicator kind = tx_type_indicator(db::transaction_facts(row),
                                                   state.savings_categories, presentation.language);
    Shown s;
    s.date = QString::fromStdString(row.date);
    s.type = kind.text;
    s.type_color = kind.color;
    s.badge = kind.badge;
    s.amount = QString::fromStdString(currencies.format_row(presentation, row, with_codes));
    s.category = qs(row.category);
    s.description = shortened(row.description);
    // A transaction without an entry keeps an empty tag list, and the delegate then paints its
    // description as an ordinary cell.
    if (const auto found = state.tags_by_transaction.find(row.id);
        found != state.tags_by_transaction.end()) {
      for (const db::TagSummary& tag : found->second) {
        const QColor color(QString::fromStdString(tag.color));
        s.tags.push_back({QString::fromStdString(tag.name),
                          color.isValid() ? color : QColor(QStringLiteral("#888888"))});
      }
    }
    s.account = qs(row.account_name);
    s.note = shortened(row.note);
    shown_.push_back(std::move(s));
  }
  endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children. columnCount() follows
// the same rule.
int TransactionsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TransactionsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

// The pointer leads into rows_ and is good only until the next set_state().
const db::TransactionListRecord* TransactionsTableModel::row_at(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()))
    return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

// An empty QVariant means "nothing special" to the view, which then uses its default for that
// role. Rows are checked against shown_, and rows_ has the same length after set_state().
QVariant TransactionsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(shown_.size()))
    return {};
  const Shown& s = shown_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  // The tooltip repeats the cell's text, so a text elided by a narrow column can still be read;
  // long descriptions and notes are cut there too.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (column) {
      case DATE:
        return s.date;
      case TYPE:
        return s.type;
      case AMOUNT:
        return s.amount;
      case CATEGORY:
        return s.category;
      case DESCRIPTION:
        return s.description;
      case ACCOUNT:
        return s.account;
      case NOTE:
        return s.note;
      default:
        return {};
    }
  }
  if (role == Qt::UserRole && column == DATE)
    return QVariant::fromValue<qlonglong>(rows_[static_cast<std::size_t>(index.row())].id);
  if (role == Qt::ForegroundRole && column == TYPE)
    return s.type_color;
  if (role == TYPE_BADGE_ROLE && column == TYPE)
    return s.badge;
  if (role == Qt::TextAlignmentRole && column == AMOUNT)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  if (role == TAG_BADGES_ROLE && column == DESCRIPTION) {
    QVariantList badges;
    // Each tag becomes a pair such as {"Food", "#ff0000"}, the form that badges_of() expects.
    for (const TagBadge& tag : s.tags)
      badges.push_back(QStringList{tag.name, tag.color.name()});
    return badges;
  }
  return {};
}

// Sections beyond the given headers, and the vertical header, fall back to Qt's default of numbers
// counted from 1.
QVariant TransactionsTableModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < headers_.size())
    return headers_[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Measures the labels in bold. A widest label of 60 px gives 60 + 28 for the insets and paddings +
// 8 spare = 96 px.
int type_badge_column_width(const QFont& font) {
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The widest badge of either language, so that a change of language keeps
  // every badge whole.
  int widest = 0;
  for (const std::string_view language : {"en", "es"}) {
    for (const char* kind : {"income", "expense", "savings", "transfer", "adjustment"}) {
      widest = std::max(widest, metrics.horizontalAdvance(qs(
                                    app::view_services::transaction_kind_label(kind, language))));
    }
  }
  // The badge sits 6 px inside the cell and its text 8 px inside the badge.
  return widest + 2 * (6 + 8) + 8;
}

namespace {

// The text whole when its advance fits `width`, else elided to it. The
// advance measures it exactly; eliding at that width would cut a text that
// fits by the pixel its last glyph overhangs.
QString fitted(const QFontMetrics& metrics, const QString& text, int width) {
  if (metrics.horizontalAdvance(text) <= width)
    return text;
  return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

// Without badges the base class does all the work. Otherwise the style draws the empty cell, and
// the text and badges follow from left to right, with x marking the next free pixel.
void TagBadgesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QVector<TagBadge> badges = badges_of(index.data(TAG_BADGES_ROLE));
  if (badges.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // Cleared so that the style draws only the cell itself; the text is drawn below in its narrower
  // space and would otherwise appear twice.
  opt.text.clear();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Background and selection as every other cell.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

  painter->save();
  const QRect area = opt.rect.adjusted(CELL_PAD, 0, -CELL_PAD, 0);
  int x = area.left();
  const QFont font = badge_font(opt.font);
  const QFontMetrics metrics(font);
  if (!text.isEmpty()) {
    // The text gives way to the badges down to half the cell.
    int badges_width = 0;
    for (const TagBadge& badge : badges)
      badges_width += metrics.horizontalAdvance(badge.name) + 2 * BADGE_PAD_X + BADGE_GAP;
    const QFontMetrics text_metrics(opt.font);
    // In a 200 px area, badges of 60 px leave the text 200 - 60 - 4 = 136 px, while badges of 150
    // px leave it the half, 100 px. A shorter text takes only its own width, so the badges follow
    // it directly.
    const int room = std::max(area.width() / 2, area.width() - badges_width - BADGE_GAP);
    const int width = std::min(text_metrics.horizontalAdvance(text), room);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(x, area.top(), width, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      fitted(text_metrics, text, width));
    x += width + BADGE_GAP;
  }
  painter->setFont(font);
  painter->setRenderHint(QPainter::Antialiasing, true);
  // A font height of 14 px gives a badge of 18 px; in a row of 30 px it starts 6 px down. In a low
  // row it shrinks to stay 2 px below the row's height.
  const int height = std::min(metrics.height() + 2 * BADGE_PAD_Y, area.height() - 2);
  const int top = area.top() + (area.height() - height) / 2;
  for (const TagBadge& badge : badges) {
    // Once the space is used up, the remaining badges are left out.
    if (x >= area.right())
      break;
    // The last badge is cut to the space left: a 40 px name wants 56 px, but with 30 px left the
    // box is 30 px and the name is elided to 14 px.
    const int width =
        std::min(metrics.horizontalAdvance(badge.name) + 2 * BADGE_PAD_X, area.right() - x);
    const QRect box(x, top, width, height);
    painter->setPen(Qt::NoPen);
    painter->setBrush(badge.color);
    painter->drawRoundedRect(box, 6, 6);
    // The text stands on the badge's own colour, so it ignores the palette and the selection.
    painter->setPen(QColor(0x22, 0x22, 0x22));
    painter->drawText(box.adjusted(BADGE_PAD_X, 0, -BADGE_PAD_X, 0), Qt::AlignCenter,
                      fitted(metrics, badge.name, width - 2 * BADGE_PAD_X));
    x += width + BADGE_GAP;
  }
  painter->restore();
}

QSize TagBadgesDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QVector<TagBadge> badges = badges_of(index.data(TAG_BADGES_ROLE));
  if (badges.isEmpty())
    return size;
  const QFontMetrics metrics(badge_font(option.font));
  // Adds up the same parts as paint(): a base of 100 px with names of 30 and 40 px gives 100 + 4 +
  // 50 + 60 = 214 px.
  int width = size.width() + BADGE_GAP;
  for (const TagBadge& badge : badges)
    width += metrics.horizontalAdvance(badge.name) + 2 * BADGE_PAD_X + BADGE_GAP;
  size.setWidth(width);
  // The 4 px extra cover the 2 px that paint() keeps free, so a badge gets its full height in a
  // row of this size.
  size.setHeight(std::max(size.height(), metrics.height() + 2 * BADGE_PAD_Y + 4));
  return size;
}

}  // namespace kelvo::ui
