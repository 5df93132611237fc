/*
 * Matches the lines of a bank statement loaded from Excel with the ledger transactions of one
 * account and date range. `load_excel` fills `statement_rows_`; `reload` sends them with the
 * account and dates to the service, and `show_state` puts the answer into two table models and the
 * summary labels. `reconcile` and `clear_reconciliation` map the selected table lines back to
 * `statement_rows_` and `system_rows_`, so these lists must keep the order of the models. Both
 * commands end with a reload, which renews the marks and drops the selection.
 */
#include "kelvo/ui/dialogs/reconciliation_dialog.hpp"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "kelvo/core/number_format.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/ui/common/notifications.hpp"
#include "kelvo/ui/common/qt_text.hpp"
#include "kelvo/ui/widgets/date_entry_edit.hpp"
#include "kelvo/ui/widgets/dialog_widgets.hpp"
#include "kelvo/ui/widgets/page_helpers.hpp"

namespace kelvo::ui {

namespace vs = app::view_services;

// The rows of one side of the window, their texts made once per reload.
// Every cell shows its text; the amount cell also holds its number and the
// first cell the row's key (the transaction id on the ledger side) under
// Qt::UserRole.
class ReconciliationRowsModel final : public QAbstractTableModel {
 public:
  // Both sides have six columns, which lets one model class serve the two tables. Headers, cells
  // and width samples are arrays of this length.
  static constexpr int COLUMNS = 6;
  struct Row {
    std::array<QString, COLUMNS> cells;
    // The unformatted number behind the amount text, so a reader of the model need not parse a
    // localised string.
    double amount = 0.0;
    QVariant key;
    // False for a line that no command takes (a statement line already
    // reconciled): it cannot be selected.
    bool selectable = true;
  };

  // The amount stands in a different column on each side, so the model is told which one to align
  // right and give a number for.
  ReconciliationRowsModel(int amount_column, QObject* parent)
      : QAbstractTableModel(parent), amount_column_(amount_column) {}

  void set_headers(std::array<QString, COLUMNS> headers) {
    headers_ = std::move(headers);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMNS - 1);
  }
  void set_rows(std::vector<Row> rows) {
    // The reset tells the view that its indexes are void, which also clears the selection. A line
    // number therefore does not carry over from one load to the next.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // The rows are a flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : COLUMNS;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount())
      return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
      case Qt::DisplayRole:
        return row.cells[static_cast<std::size_t>(column)];
      case Qt::UserRole:
        // The amount column is 3 or 2 in this dialog and so does not collide with column 0, which
        // holds the key.
        if (column == amount_column_)
          return row.amount;
        if (column == 0)
          return row.key;
        return {};
      case Qt::TextAlignmentRole:
        if (column == amount_column_)
          return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
      default:
        return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid() || index.row() >= rowCount())
      return Qt::NoItemFlags;
    // Such a line stays enabled, so it is drawn as normal text and not greyed out, but a click
    // does not select it.
    if (!rows_[static_cast<std::size_t>(index.row())].selectable)
      return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < COLUMNS)
      return headers_[static_cast<std::size_t>(section)];
    // Other requests go to the base class, which answers with the section number for the display
    // role.
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  int amount_column_;
  std::array<QString, COLUMNS> headers_;
  std::vector<Row> rows_;
};

namespace {

// These two indexes must agree with the order of the cells in `show_state` and of the headers set
// in the constructor.
constexpr int STATEMENT_AMOUNT_COLUMN = 3;
constexpr int SYSTEM_AMOUNT_COLUMN = 2;
// Used both to display the date fields and to write the range for the service, so the user sees
// the dates in the form that is sent.
constexpr const char* STATEMENT_DATE_FORMAT = "yyyy-MM-dd";

// The labels of the required columns, in the order missing ones are listed.
struct ColumnLabel {
  const char* column;
  const char* key;
};
constexpr std::array<ColumnLabel, 5> REQUIRED_COLUMN_LABELS{{
    {"date", "reconciliation.required_column.date"},
    {"reference", "reconciliation.required_column.reference"},
    {"description", "reconciliation.required_column.description"},
    {"income", "reconciliation.required_column.income"},
    {"expense", "reconciliation.required_column.expense"},
}};

QTableView* make_table(ReconciliationRowsModel* model, const QString& object_name,
                       QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setObjectName(object_name);
  // The view does not take ownership of the model; the dialog is the parent of both.
  table->setModel(model);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // In this mode a plain click toggles a line, so several lines can be gathered on each side
  // without holding a key.
  table->setSelectionMode(QAbstractItemView::MultiSelection);
  table->verticalHeader()->hide();
  // The shared table style names the item-widget class; the same rules apply
  // to this model-fed view.
  table->setStyleSheet(QString::fromLatin1(TABLE_STYLE)
                           .replace(QStringLiteral("QTableWidget"), QStringLiteral("QTableView")));
  table->setWordWrap(false);
  return table;
}

// Widths that fit each column's header and a typical cell; the description
// takes the room the others leave (it elides), so that every column, the
// last one included, is in sight at the window's size.
void fit_columns(QTableView* table,
                 const std::array<QString, ReconciliationRowsModel::COLUMNS>& samples,
                 int description_column) {
  QHeaderView* header = table->horizontalHeader();
  // The description column alone is to stretch. If the last section stretched too, the two would
  // share the spare width.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(description_column, QHeaderView::Stretch);
  // The style's minimum section width may exceed what a narrow column needs; it is lowered to 40
  // pixels at most so that `resizeSection` is not held above the measured width.
  header->setMinimumSectionSize(std::min(header->minimumSectionSize(), 40));
  const QFontMetrics cell(table->font());
  // Titles are measured in bold, so a header drawn in bold still fits.
  QFont bold = header->font();
  bold.setBold(true);
  const QFontMetrics head(bold);
  for (int column = 0; column < ReconciliationRowsModel::COLUMNS; ++column) {
    const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
    if (column == description_column)
      continue;
    // The wider of title and sample wins, each with its own margin: a title of 60 pixels and a
    // sample of 50 give max(80, 74) = 80. An empty sample leaves the width to the title.
    const int content = cell.horizontalAdvance(samples[static_cast<std::size_t>(column)]);
    header->resizeSection(column, std::max(head.horizontalAdvance(title) + 20, content + 24));
  }
}

QPushButton* make_button(const QString& label, const QString& object_name, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(object_name);
  // Keeps the Enter key, pressed for example in a date field, from starting one of the commands.
  button->setAutoDefault(false);
  return button;
}

// The ids 12 and 15 become "12, 15"; a line without suggestions gets an empty cell.
QString join_ids(const std::vector<std::int64_t>& ids) {
  QStringList parts;
  parts.reserve(static_cast<qsizetype>(ids.size()));
  for (const std::int64_t id : ids)
    parts.push_back(QString::number(id));
  return parts.join(QStringLiteral(", "));
}

// The rows behind the selected lines, in ascending line order, each once.
template <class Row>
std::vector<Row> selected_rows(const QTableView* table, const std::vector<Row>& rows) {
  std::vector<int> lines;
  for (const QModelIndex& index : table->selectionModel()->selectedRows()) {
    // A line no command takes counts for none, however it was selected.
    if (index.flags().testFlag(Qt::ItemIsSelectable))
      lines.push_back(index.row());
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::vector<Row> chosen;
  for (const int line : lines) {
    // The line number indexes `rows` directly, which holds only while that list has the same order
    // as the model. A line beyond its end is skipped.
    if (line >= 0 && static_cast<std::size_t>(line) < rows.size())
      chosen.push_back(rows[static_cast<std::size_t>(line)]);
  }
  return chosen;
}

}  // namespace

// `service_` refers either to the caller's service or to the one held by `own_service_`, so
// `own_service_` has to be initialised first, and a service passed in must outlive the dialog. The
// widgets are built and the accounts listed before the signals are connected; one explicit reload
// then makes the first fill.
ReconciliationDialog::ReconciliationDialog(const ViewContext& context, QWidget* parent,
                                           ReconciliationDialogOptions options)
    : QDialog(parent),
      context_(context),
      own_service_(options.service == nullptr
                       ? std::make_unique<vs::ReconciliationViewService>(context.db)
                       : nullptr),
      service_(options.service == nullptr ? *own_service_ : *options.service) {
  setWindowTitle(text("reconciliation.title"));
  setModal(true);
  resize_within_screen(*this, QSize(1180, 720));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);

  auto* form = new QFormLayout();
  form->setSpacing(8);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  account_ = new QComboBox(this);
  account_->setObjectName(QStringLiteral("reconciliation_account"));
  account_->setStyleSheet(QLatin1String(COMBO_STYLE));
  account_->setMinimumWidth(320);
  // The date comes from the context and not from the system clock directly, so a caller can fix
  // it. The range starts on the first of the current month: on the 18th it covers the 1st to the
  // 18th.
  const QDate today = context.seams.today();
  const std::string language = ui_lang(context.db);
  // The helper holds `language` by reference and is used within this constructor only, while that
  // local is alive.
  const auto date_field = [this, &language](const QDate& date, const QString& object_name) {
    // A typed range is read whole, as in the dialogs' date fields.
    auto* edit = new DateEntryEdit(language, this);
    edit->setDate(date);
    edit->setObjectName(object_name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLatin1String(STATEMENT_DATE_FORMAT));
    edit->setStyleSheet(QLatin1String(DATE_STYLE));
    return edit;
  };
  date_from_ =
      date_field(QDate(today.year(), today.month(), 1), QStringLiteral("reconciliation_date_from"));
  date_to_ = date_field(today, QStringLiteral("reconciliation_date_to"));
  form->addRow(text("reconciliation.account"), account_);
  form->addRow(text("reconciliation.date_from"), date_from_);
  form->addRow(text("reconciliation.date_to"), date_to_);
  layout->addLayout(form);

  auto* actions = new QHBoxLayout();
  auto* load = make_button(text("reconciliation.load_excel"),
                           QStringLiteral("reconciliation_load_excel"), this);
  auto* refresh =
      make_button(text("reconciliation.refresh"), QStringLiteral("reconciliation_refresh"), this);
  auto* reconcile_button = make_button(text("reconciliation.action.reconcile"),
                                       QStringLiteral("reconciliation_reconcile"), this);
  auto* clear = make_button(text("reconciliation.action.clear"),
                            QStringLiteral("reconciliation_clear"), this);
  for (QPushButton* button : {load, refresh, reconcile_button, clear})
    actions->addWidget(button);
  actions->addStretch(1);
  layout->addLayout(actions);

  auto* summaries = new QHBoxLayout();
  const auto summary_label = [this, summaries](const QString& object_name) {
    auto* label = new QLabel(this);
    label->setObjectName(object_name);
    // The summaries are shown literally; Qt would otherwise guess whether a text is rich text and
    // interpret markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    summaries->addWidget(label, 1);
    return label;
  };
  external_summary_ = summary_label(QStringLiteral("reconciliation_external_summary"));
  system_summary_ = summary_label(QStringLiteral("reconciliation_system_summary"));
  difference_ = summary_label(QStringLiteral("reconciliation_difference"));
  layout->addLayout(summaries);

  statement_model_ = new ReconciliationRowsModel(STATEMENT_AMOUNT_COLUMN, this);
  // The titles follow the order in which `show_state` fills the statement cells: date, reference,
  // description, amount, status, suggestion.
  statement_model_->set_headers(
      {text("reconciliation.col.date"), text("reconciliation.col.reference"),
       text("reconciliation.col.description"), text("reconciliation.col.amount"),
       text("reconciliation.col.status"), text("reconciliation.col.suggestion")});
  system_model_ = new ReconciliationRowsModel(SYSTEM_AMOUNT_COLUMN, this);
  // The ledger side has its own order, with the amount already in the third column and no
  // reference.
  system_model_->set_headers(
      {text("reconciliation.col.date"), text("reconciliation.col.description"),
       text("reconciliation.col.amount"), text("reconciliation.col.type"),
       text("reconciliation.col.selectable"), text("reconciliation.col.status")});
  auto* tables = new QHBoxLayout();
  statement_table_ =
      make_table(statement_model_, QStringLiteral("reconciliation_statement_table"), this);
  system_table_ = make_table(system_model_, QStringLiteral("reconciliation_system_table"), this);
  const QString reconciled = text("reconciliation.status.reconciled");
  const QString pending = text("reconciliation.status.pending");
  // The status column has to hold either word, so the one with more characters serves as the
  // sample.
  const QString status = reconciled.size() > pending.size() ? reconciled : pending;
  const QString amount = QStringLiteral("-99,999.99");
  const QString date = QStringLiteral("0000-00-00");
  // This reads the titles back from the model, so it has to follow `set_headers`. The last
  // argument is the description column, 2 here and 1 on the ledger side; its sample is not used.
  fit_columns(statement_table_,
              {date, QString(), QString(), amount, status, QStringLiteral("000, 000")}, 2);
  fit_columns(system_table_,
              {date, QString(), amount, QStringLiteral("expense"),
               text("reconciliation.selectable.yes"), status},
              1);
  tables->addWidget(statement_table_, 1);
  tables->addWidget(system_table_, 1);
  layout->addLayout(tables, 1);
  layout->addLayout(
      make_close_row(text("dialog.common.close"), QStringLiteral("reconciliation_close"), this));

  // A failure to list the accounts is reported and the window still opens. The box then has
  // whatever entries were added before the failure.
  guarded(this, [&] {
    // Adding the first entry changes the current index. Blocking the signal keeps the filling and
    // the preselection silent until the box is complete.
    const QSignalBlocker blocker(account_);
    for (const db::AccountRecord& account : service_.list_accounts()) {
      // The label is for reading only; the commands take the account id from the item data.
      account_->addItem(qs(account.name + " (" + core::upper(core::strip(account.currency)) + ")"),
                        QVariant::fromValue<qlonglong>(account.id));
    }
    select_account_entry(*account_, context_.db, options.account_id);
  });

  // From here on a change of account or of either date loads the view again, without the refresh
  // button.
  connect(account_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
  connect(date_from_, &QDateEdit::dateChanged, this, [this] { reload(); });
  connect(date_to_, &QDateEdit::dateChanged, this, [this] { reload(); });
  connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
  connect(load, &QPushButton::clicked, this, [this] { load_excel(); });
  connect(reconcile_button, &QPushButton::clicked, this, [this] { reconcile(); });
  connect(clear, &QPushButton::clicked, this, [this] { clear_reconciliation(); });
  // Nothing emitted so far has caused a load, so the first one is started by hand.
  reload();
}

ReconciliationDialog::~ReconciliationDialog() = default;

QString ReconciliationDialog::text(const char* key, const i18n::Params& params) const {
  return tr_db(context_.db, key, {}, params);
}

// Without accounts the box has index -1. Giving no value here lets `reload` and `reconcile` return
// quietly instead of asking the service for account 0.
std::optional<std::int64_t> ReconciliationDialog::selected_account_id() const {
  if (account_->currentIndex() < 0)
    return std::nullopt;
  return account_->currentData().toLongLong();
}

std::optional<vs::ReconciliationParams> ReconciliationDialog::params(std::int64_t account_id) {
  // A range the fields cannot read is never taken for the dates shown
  // before: the message says so and the text stays to be corrected.
  const std::string language = ui_lang(context_.db);
  // The fields are checked from first to last and the first refusal ends the check, so one message
  // appears even if both are unreadable. Callers must treat the empty result as already reported.
  for (QDateEdit* field : {date_from_, date_to_}) {
    if (const std::optional<QString> refused = date_entry_message(*field, language)) {
      notify_warning(this, text("validation.title"), *refused);
      return std::nullopt;
    }
  }
  return vs::ReconciliationParams{
      .account_id = account_id,
      .date_from = date_from_->date().toString(QLatin1String(STATEMENT_DATE_FORMAT)).toStdString(),
      .date_to = date_to_->date().toString(QLatin1String(STATEMENT_DATE_FORMAT)).toStdString(),
  };
}

// The statement rows kept from the last import are sent again, so a new account or range is
// matched without reading the file a second time. Before any import the list is empty and the
// statement side has no lines.
void ReconciliationDialog::reload() {
  const std::optional<std::int64_t> account = selected_account_id();
  if (!account)
    return;
  const std::optional<vs::ReconciliationParams> range = params(*account);
  if (!range)
    return;
  // A failed load is reported and leaves the last view on screen.
  guarded(this, [&] { show_state(service_.load_state(*range, statement_rows_, 0.0)); });
}

// Takes the state by value so that its ledger rows can be moved into `system_rows_` at the end.
// The new rows are built completely before either model is changed.
void ReconciliationDialog::show_state(vs::ReconciliationViewState state) {
  // The number format and the words are read once for the whole fill.
  const core::NumberFormatConfig format = core::get_number_format_config(
      [this](std::string_view key) { return context_.db.setting.get(std::string(key)); });
  // Amounts are shown with two decimals in the configured format; the model also gets the plain
  // number.
  const auto amount_text = [&format](core::Money amount) {
    return qs(core::format_number(amount.to_double(), format, 2, true));
  };
  const QString reconciled = text("reconciliation.status.reconciled");
  const QString pending = text("reconciliation.status.pending");
  const QString selectable_yes = text("reconciliation.selectable.yes");
  const QString selectable_no = text("reconciliation.selectable.no");

  std::vector<ReconciliationRowsModel::Row> statement;
  statement.reserve(state.external_rows.size());
  // A statement line has no transaction id, so its key is left empty. One that is already
  // reconciled stays visible but cannot be selected for a second reconciliation.
  for (const vs::ReconciliationExternalRow& row : state.external_rows) {
    statement.push_back({
        .cells = {qs(row.date), qs(row.reference), qs(row.description), amount_text(row.amount),
                  row.is_reconciled ? reconciled : pending,
                  join_ids(row.suggested_transaction_ids)},
        .amount = row.amount.to_double(),
        .key = {},
        .selectable = !row.is_reconciled,
    });
  }
  std::vector<ReconciliationRowsModel::Row> system;
  system.reserve(state.system_rows.size());
  // Ledger lines can be selected even when they are reconciled, because `clear_reconciliation` has
  // to be able to pick them. The service's `selectable` flag is shown as a word in its own column
  // and does not limit the selection.
  for (const vs::ReconciliationSystemRow& row : state.system_rows) {
    system.push_back({
        .cells = {qs(row.date), qs(row.description), amount_text(row.amount), qs(row.tx_type),
                  row.selectable ? selectable_yes : selectable_no,
                  row.is_reconciled ? reconciled : pending},
        .amount = row.amount.to_double(),
        .key = QVariant::fromValue<qlonglong>(row.transaction_id),
        .selectable = true,
    });
  }
  statement_model_->set_rows(std::move(statement));
  system_model_->set_rows(std::move(system));
  // Replaced together with the model's rows: `selected_system_rows` uses a table line as an index
  // into this list, and a mismatch would make a command act on the wrong transaction.
  system_rows_ = std::move(state.system_rows);

  // Both panels use the same four placeholders and differ in the catalog key and the totals.
  const auto summary = [&](const char* key, const vs::ReconciliationPanelSummary& totals) {
    return text(key, {{"opening", amount_text(totals.opening_balance).toStdString()},
                      {"income", amount_text(totals.total_income).toStdString()},
                      {"expense", amount_text(totals.total_expense).toStdString()},
                      {"closing", amount_text(totals.closing_balance).toStdString()}});
  };
  external_summary_->setText(summary("reconciliation.summary.external", state.external_summary));
  system_summary_->setText(summary("reconciliation.summary.system", state.system_summary));
  difference_->setText(text("reconciliation.summary.difference",
                            {{"difference", amount_text(state.amount_difference).toStdString()}}));
}

// Reads and checks a statement file, then matches it, and replaces the current statement only
// after these steps succeeded. Each early return leaves the dialog as it was.
void ReconciliationDialog::load_excel() {
  guarded(this, [this] {
    const QString path = context_.seams.file_picker->open_file(
        this, text("reconciliation.load_excel"), QString(), text("reconciliation.file_filter"));
    // An empty path means that the user cancelled the file choice, so there is nothing to report.
    if (path.isEmpty())
      return;
    // The path is built from UTF-16, which keeps characters outside the system's narrow encoding
    // intact in file names.
    vs::ReconciliationImportPreview preview =
        service_.parse_excel(std::filesystem::path(path.toStdU16String()));
    const QString invalid_title = text("reconciliation.load_error.title");
    // Missing columns make the whole file unusable, so this is checked before the rows are
    // counted.
    if (preview.has_blocking_error()) {
      QStringList labels;
      for (const std::string& column : preview.missing_columns) {
        const auto known =
            std::find_if(REQUIRED_COLUMN_LABELS.begin(), REQUIRED_COLUMN_LABELS.end(),
                         [&column](const ColumnLabel& label) { return column == label.column; });
        // A column without an entry in the label table is shown under its raw name, so the list of
        // missing columns stays complete.
        labels.push_back(known == REQUIRED_COLUMN_LABELS.end() ? qs(column) : text(known->key));
      }
      notify_warning(this, invalid_title,
                     text("reconciliation.load_error.missing_columns",
                          {{"columns", labels.join(QStringLiteral(", ")).toStdString()}}));
      return;
    }
    const auto valid = static_cast<std::int64_t>(preview.valid_rows.size());
    const auto invalid = static_cast<std::int64_t>(preview.invalid_rows.size());
    // The question is put only when there is something to go on with: 3 invalid and 40 valid rows
    // ask whether to load the 40, while 3 invalid and none valid skip the question and end at the
    // warning below.
    if (invalid > 0 && valid > 0 &&
        !context_.seams.message_boxes->ask_yes_no(
            this, text("reconciliation.invalid_rows.title"),
            text("reconciliation.invalid_rows.body", {{"invalid", invalid}, {"valid", valid}}))) {
      return;
    }
    // This covers a file without rows as well as one in which every row is invalid.
    if (valid == 0) {
      notify_warning(this, invalid_title, text("reconciliation.invalid_rows.empty"));
      return;
    }
    // The new rows are matched before they replace the old ones, so a
    // failure keeps the statement loaded before.
    std::optional<vs::ReconciliationViewState> state;
    // Without an account there is nothing to match against; the statement is then kept for a later
    // reload and `state` stays empty.
    if (const std::optional<std::int64_t> account = selected_account_id()) {
      const std::optional<vs::ReconciliationParams> range = params(*account);
      if (!range)
        return;
      state = service_.load_state(*range, preview.valid_rows, 0.0);
    }
    // The move comes after `load_state`, which still needed the rows. `valid` was counted earlier,
    // so the message below gives the right number.
    statement_rows_ = std::move(preview.valid_rows);
    notify_info(this, text("reconciliation.load_success.title"),
                text("reconciliation.load_success.body", {{"valid", valid}}));
    if (state)
      show_state(std::move(*state));
  });
}

std::vector<vs::ReconciliationExternalRow> ReconciliationDialog::selected_statement_rows() const {
  // The full rows are returned, not the displayed texts, so the service gets the amounts as they
  // were imported.
  return selected_rows(statement_table_, statement_rows_);
}

std::vector<vs::ReconciliationSystemRow> ReconciliationDialog::selected_system_rows() const {
  return selected_rows(system_table_, system_rows_);
}

// Links the selected statement lines with the selected ledger transactions. The range is read and
// checked first, since the service takes it along with the selection and an unreadable date should
// stop the command before any question is asked.
void ReconciliationDialog::reconcile() {
  const std::optional<std::int64_t> account = selected_account_id();
  if (!account)
    return;
  const std::optional<vs::ReconciliationParams> range = params(*account);
  if (!range)
    return;
  guarded(this, [&] {
    const std::vector<vs::ReconciliationExternalRow> statement = selected_statement_rows();
    const std::vector<vs::ReconciliationSystemRow> ledger = selected_system_rows();
    // A reconciliation needs both sides, so one selected statement line without a ledger line is
    // refused too.
    if (statement.empty() || ledger.empty()) {
      notify_warning(this, text("reconciliation.select_required.title"),
                     text("reconciliation.select_required.body"));
      return;
    }
    const core::Money difference = vs::selection_difference(statement, ledger);
    // Unequal sums are allowed, but only after the user has seen the difference and agreed. Equal
    // sums go straight on.
    if (!difference.is_zero() &&
        !context_.seams.message_boxes->ask_yes_no(
            this, text("reconciliation.difference.title"),
            text(
                "reconciliation.difference.body",
                {{"difference", fmt_amount(context_.db, difference.to_double()).toStdString()}}))) {
      return;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(ledger.size());
    for (const vs::ReconciliationSystemRow& row : ledger)
      ids.push_back(row.transaction_id);
    // If the service refuses, the exception leaves the block here: neither the success message nor
    // the reload runs, and the selection stays for another try.
    service_.reconcile_selection(*range, ids, statement);
    notify_info(this, text("reconciliation.success.title"), text("reconciliation.success.body"));
    // The reload fetches the new marks; the statement lines just reconciled can then no longer be
    // selected.
    reload();
  });
}

// Works from the ledger selection alone. The transaction ids are sufficient for the service, so
// neither the account nor the date fields are read here, and selected statement lines have no
// effect.
void ReconciliationDialog::clear_reconciliation() {
  guarded(this, [&] {
    std::vector<std::int64_t> ids;
    for (const vs::ReconciliationSystemRow& row : selected_system_rows())
      ids.push_back(row.transaction_id);
    if (ids.empty()) {
      notify_warning(this, text("reconciliation.select_required.title"),
                     text("reconciliation.clear.select_transactions"));
      return;
    }
    const int removed = service_.clear_reconciliation_for_transactions(ids);
    // The number reported is the one the service returns, not the size of the selection, which may
    // include transactions that were pending.
    notify_info(this, text("reconciliation.clear.title"),
                text("reconciliation.clear.body", {{"count", removed}}));
    reload();
  });
}

// The dialog is built inside the guarded block, so an exception from its constructor is handled
// for the parent window too. It lives on the stack and is destroyed once `run_dialog` returns.
void run_reconciliation_dialog(const ViewContext& context, QWidget* parent,
                               ReconciliationDialogOptions options) {
  guarded(parent, [&] {
    ReconciliationDialog dialog(context, parent, std::move(options));
    context.seams.run_dialog(dialog);
  });
}

}  // namespace kelvo::ui
