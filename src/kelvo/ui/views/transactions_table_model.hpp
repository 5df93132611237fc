#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelvo/app/view_services/transactions_view_service.hpp"

namespace kelvo::ui {

// The Description cell's tags: a list of {name, colour} string pairs.
inline constexpr int TAG_BADGES_ROLE = Qt::UserRole + 110;

// One tag badge as the description delegate paints it.
struct TagBadge {
  QString name;
  // Always a valid colour: a tag whose colour does not parse shows #888888.
  QColor color;
};

// The rows of the transactions page: the loaded transactions, shown in seven
// columns (Date, Type, Amount, Category, Description, Account, Note). The
// texts are worked out once when the rows arrive, so painting and scrolling
// never reach storage. The transaction id sits under Qt::UserRole of the
// Date cell.
class TransactionsTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { DATE, TYPE, AMOUNT, CATEGORY, DESCRIPTION, ACCOUNT, NOTE, COLUMN_COUNT };
  // The most characters a description or note cell shows.
  static constexpr std::size_t SHOWN_TEXT_CHARACTERS = 500;

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces every row with the state's, in its order (one reset).
  void set_state(app::view_services::TransactionsViewState&& state,
                 const app::view_services::PresentationContext& presentation,
                 const QStringList& headers);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The transaction of a row; none outside the loaded rows.
  const db::TransactionListRecord* row_at(int row) const;
  const std::vector<db::TransactionListRecord>& rows() const { return rows_; }

 private:
  struct Shown {
    QString date;
    QString type;
    QColor type_color;
    QString badge;
    QString amount;
    QString category;
    QString description;
    QVector<TagBadge> tags;
    QString account;
    QString note;
  };

  std::vector<db::TransactionListRecord> rows_;
  std::vector<Shown> shown_;
  QStringList headers_;
};

// A Type column wide enough for the widest badge the type delegate paints
// (in bold, with the badge's insets, in either language) in `font`.
int type_badge_column_width(const QFont& font);

// Paints a Description cell: its text, then one rounded badge per tag on
// the tag's colour, left to right; cells without tags the standard way.
class TagBadgesDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kelvo::ui
