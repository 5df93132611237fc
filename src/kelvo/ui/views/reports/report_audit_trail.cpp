/*
 * Shows one page of transactions with a pager below it, and holds no paging state of its own. The
 * arrows and a double click only emit signals; whoever listens works out the new page and hands it
 * to bind(), which replaces the rows, the page text and the state of the arrows. Texts that depend
 * on the language are set by retranslate(), so the title and headers stay without translated text
 * until it has run.
 */
#include "kelvo/ui/views/reports/report_audit_trail.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "kelvo/ui/delegates/cell_delegates.hpp"
#include "kelvo/ui/views/reports/report_kind_pages.hpp"
#include "kelvo/ui/widgets/empty_state.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

namespace {

constexpr std::array<const char*, 8> COLUMN_KEYS{
    "transactions.col.date",     "transactions.col.type",
    "transactions.col.category", "transactions.col.subcategory",
    "reports.col.tags",          "transactions.col.account",
    "transactions.col.amount",   "transactions.col.description"};
// Both are positions in COLUMN_KEYS, counted from 0, and have to move with their keys when a
// column is added or reordered.
constexpr int TYPE_COLUMN = 1;
constexpr int DESCRIPTION_COLUMN = 7;

}  // namespace

ReportAuditTrail::ReportAuditTrail(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  title_ = sub_title(QString(), this);
  title_->setObjectName(QStringLiteral("reports_audit_title"));
  layout->addWidget(title_);

  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("reports_audit_table"));
  table_->setStyleSheet(QLatin1String(TABLE_STYLE));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setMinimumHeight(220);
  table_->verticalHeader()->setVisible(false);
  table_->setColumnCount(static_cast<int>(COLUMN_KEYS.size()));
  // Sections exist only once the column count is set, so this cannot move above it.
  table_->horizontalHeader()->setSectionResizeMode(DESCRIPTION_COLUMN, QHeaderView::Stretch);
  // The table does not take ownership of a delegate it is given; having the table as parent is
  // what deletes it.
  table_->setItemDelegateForColumn(TYPE_COLUMN, new TypeBadgeDelegate(table_));
  // Sorting is left off, so the row sent is the position in the `items` of the page bound last,
  // not a position among all transactions.
  connect(table_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { detail_requested(row); });
  layout->addWidget(table_, 1);

  auto* pager = new QHBoxLayout();
  previous_ = make_toolbar_btn(QStringLiteral("←"), this);
  previous_->setObjectName(QStringLiteral("reports_audit_previous"));
  next_ = make_toolbar_btn(QStringLiteral("→"), this);
  next_->setObjectName(QStringLiteral("reports_audit_next"));
  page_label_ = new QLabel(QStringLiteral("0/0"), this);
  page_label_->setObjectName(QStringLiteral("reports_audit_page"));
  connect(previous_, &QPushButton::clicked, this, [this] { page_step_requested(-1); });
  connect(next_, &QPushButton::clicked, this, [this] { page_step_requested(1); });
  pager->addWidget(previous_);
  pager->addWidget(next_);
  pager->addWidget(page_label_);
  pager->addStretch();
  layout->addLayout(pager);
}

void ReportAuditTrail::retranslate(db::Database& db) {
  title_->setText(tr_db(db, "reports.audit.title"));
  QStringList labels;
  for (const char* key : COLUMN_KEYS)
    labels.push_back(tr_db(db, key));
  table_->setHorizontalHeaderLabels(labels);
  set_empty_state(table_, ui_lang(db));
}

// The presentation rows are copied out of the items because bind_table_rows() takes a plain list
// of them. A page without items leaves a table with no rows.
void ReportAuditTrail::bind(const app::view_services::ReportsTransactionPage& page) {
  std::vector<app::view_services::PresentationRow> rows;
  rows.reserve(page.items.size());
  for (const auto& item : page.items)
    rows.push_back(item.row);
  bind_table_rows(table_, rows);
  page_label_->setText(QString::fromStdString(page.page_text));
  // The arrows follow the page given, so a step past the first or last page is prevented only by
  // these two flags.
  previous_->setEnabled(page.previous_enabled);
  next_->setEnabled(page.next_enabled);
}

}  // namespace kelvo::ui
