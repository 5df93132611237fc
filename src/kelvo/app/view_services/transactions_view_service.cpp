/*
 * Turns the editors' forms into storage writes and the stored ledger into what the transactions
 * page shows. Reading goes from a filter to one shared query, which feeds both the listed rows and
 * the per-currency totals; two free functions then word those totals and the listed count for the
 * page. Writing goes from a form through a small converter to the transaction storage, and the
 * result comes back as feedback that names the row to select or is left empty. The service holds
 * nothing but the database reference, so the calls need no set order among themselves.
 */
#include "kelvo/app/view_services/transactions_view_service.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "kelvo/app/view_services/accounts_view_service.hpp"
#include "kelvo/app/view_services/currency_totals.hpp"
#include "kelvo/app/view_services/presentation.hpp"
#include "kelvo/app/view_services/record_fields.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/database/database.hpp"

namespace kelvo::app::view_services {

using fields::selecting;

namespace {

// A transfer side's account; a side without one is refused as an id that
// cannot be read.
std::int64_t side_account(const std::optional<std::int64_t>& account_id) {
  return account_id ? *account_id : fields::to_int(nullptr);
}

// Both account ids are resolved while the request is built, so a missing side throws before the
// caller reaches storage. Initializers run in the order written: with both sides missing, the
// source side is the one that throws.
db::TransferRequest to_transfer(const TransferForm& form, db::TransferTexts texts) {
  return db::TransferRequest{
      .from_account_id = side_account(form.from_account_id),
      .to_account_id = side_account(form.to_account_id),
      .amount = core::MoneyLike(form.amount),
      .note = form.note,
      .tx_date = form.tx_date,
      .exchange_rate = form.exchange_rate,
      .converted_amount = core::MoneyLike(form.converted_amount),
      .description = form.description,
      .texts = std::move(texts),
  };
}

// The words of a transfer's rows in the book's language and separators.
db::TransferTexts transfer_texts(db::Database& db, bool card_payment) {
  // Read anew for each transfer, so the wording follows the settings held in the database at that
  // moment.
  const PresentationContext context = PresentationContext::from_db(db);
  return {.to_description = context.translate(card_payment ? "transactions.transfer.card_payment_to"
                                                           : "transactions.transfer.to"),
          .from_description = context.translate("transactions.transfer.from"),
          .fx_note = context.translate("transactions.transfer.fx_note"),
          .decimal_separator = context.number_format.decimal_sep};
}

// The form as a storage write: `db::NewTransaction` or `db::TransactionUpdate`
// (every field given).
template <class Write>
Write to_write(const TransactionForm& tx) {
  Write w;
  w.account_id = tx.account_id;
  w.tx_type = tx.tx_type;
  // An entry of 100.00 with a stored amount of 50.00 writes 50.00; with no stored amount it writes
  // 100.00.
  w.amount = core::MoneyLike(tx.stored_amount.value_or(tx.amount));
  w.description = tx.description;
  w.category = tx.category;
  w.subcategory = tx.subcategory;
  // This holds for an update too: a form with an empty payment method overwrites the stored one
  // with "cash".
  w.payment_method = tx.payment_method.empty() ? std::string("cash") : tx.payment_method;
  w.receipt_path = tx.receipt_path;
  w.tx_date = tx.tx_date;
  w.note = tx.note;
  w.exchange_rate = tx.exchange_rate;
  w.converted_amount = core::MoneyLike(tx.converted_amount);
  // Decided at compile time: the assignment is dropped for the update type, which therefore needs
  // no such member. A plain `if` would have to compile for both types.
  if constexpr (std::is_same_v<Write, db::NewTransaction>)
    w.kept_currency = tx.kept_currency;
  return w;
}

// The achievement is tested first, so it wins when the row carries both. With neither, the null
// pointer becomes a JSON null and the payload key is still present.
Json highlighted_message(const db::CreatedTransaction& created) {
  if (created.kelvo_achievement)
    return created.kelvo_achievement->to_json();
  if (created.kelvo_insight)
    return created.kelvo_insight->to_json();
  return nullptr;
}

}  // namespace

TransactionsTotalsText transactions_totals_text(const std::optional<TransactionsTotals>& totals,
                                                const PresentationContext& context) {
  // The pointer to member picks which figure of each currency's summary to show, so the four lines
  // share one way of formatting.
  const auto line = [&](std::string_view key, core::Money core::FinancialSummary::*figure) {
    std::string shown = "\u2026";
    // The ellipsis stays only while there are no totals at all. Totals that matched no rows still
    // go through the formatter, with an empty list.
    if (totals) {
      std::vector<CurrencyAmount> parts;
      for (const TransactionsCurrencySummary& group : totals->by_currency)
        parts.push_back({group.currency, group.totals.*figure});
      shown = format_currency_total(context, parts);
    }
    return context.translate(key) + ": " + shown;
  };
  TransactionsTotalsText text{
      .income = line("dashboard.card.income", &core::FinancialSummary::income),
      .expense = line("dashboard.card.expense", &core::FinancialSummary::expense),
      .net = line("dashboard.card.net", &core::FinancialSummary::net),
      .savings = line("dashboard.card.savings", &core::FinancialSummary::savings),
  };
  // Returning here leaves the mixed note empty and the net sign at its default.
  if (!totals) {
    text.counting = context.translate("transactions.totals.counting");
    return text;
  }
  if (totals->by_currency.size() > 1)
    text.mixed_note = mixed_currencies_note(context);
  // The sign is judged from the separate nets, since adding, say, -5 USD to 10 MXN would give a
  // meaningless figure.
  std::vector<CurrencyAmount> nets;
  for (const TransactionsCurrencySummary& group : totals->by_currency)
    nets.push_back({group.currency, group.totals.net});
  text.net_sign = currency_total_sign(nets);
  return text;
}

std::string transactions_listed_text(std::size_t shown, const TransactionsTotals& totals,
                                     const PresentationContext& context) {
  const auto listed = static_cast<std::int64_t>(shown);
  // With 1,000 rows listed, 4,572 matched gives the sentence and 1,000 matched gives nothing.
  // Matched can also be below listed, as the two may come from separate reads.
  if (totals.matched <= listed)
    return {};
  const auto count = [&](std::int64_t n) {
    return core::format_number(static_cast<double>(n), context.number_format, 0);
  };
  return context.translate("transactions.list.newest_of", {},
                           {{"shown", count(listed)}, {"matched", count(totals.matched)}});
}

namespace {

// The list and the totals both start from these conditions, so they select the same rows. The
// limit is left out because only the list applies the filter's own.
db::TransactionQuery listing_query(const TransactionsFilter& filter) {
  return {.account_id = filter.account_id,
          .since_date = filter.since_date,
          .until_date = filter.until_date,
          .category = filter.category,
          .search = filter.search,
          .tag_id = filter.tag_id};
}

}  // namespace

// Two reads one after the other with no atomic block around them here.
TransactionsViewState TransactionsViewService::load_state(const TransactionsFilter& filter) {
  TransactionsViewState state = load_rows(filter);
  state.totals = load_totals(filter);
  return state;
}

TransactionsTotals TransactionsViewService::load_totals(const TransactionsFilter& filter) {
  // The listing's own count and sums with no rows listed.
  db::ListingWithCurrencyTotals counted =
      db_.report.list_with_currency_totals(listing_query(filter), 0);
  return {.matched = counted.matched, .by_currency = std::move(counted.by_currency)};
}

TransactionsViewState TransactionsViewService::load_rows(const TransactionsFilter& filter) {
  TransactionsViewState state;
  state.options.accounts = db_.account.list();
  state.options.categories = db_.category.list();
  state.options.tags = db_.tag.list();
  db::TransactionQuery query = listing_query(filter);
  // A negative limit such as -5 becomes 0, so storage is never handed one below zero.
  query.limit = std::max<std::int64_t>(filter.limit, 0);
  state.transactions = db_.transaction.list(query);
  std::vector<std::int64_t> ids;
  ids.reserve(state.transactions.size());
  for (const db::TransactionListRecord& row : state.transactions) {
    // A row with id 0 stays in the list but takes no part in the tag lookup.
    if (row.id != 0)
      ids.push_back(row.id);
  }
  if (!ids.empty())
    state.tags_by_transaction = db_.tag.list_bulk_for_transactions(ids);
  for (const db::CategoryRecord& category : state.options.categories) {
    // Both steps shape the key: " Vacation Fund " is kept as "vacation fund". A lookup must trim
    // and case-fold its name the same way or it will miss.
    if (category.type == "expense" && category.is_savings != 0)
      state.savings_categories.insert(core::casefold(core::strip(category.name)));
  }
  return state;
}

OperationFeedback TransactionsViewService::create(const TransactionForm& form) {
  // The row comes first because the tags need its new id. The feedback is built after the block,
  // so a failed write yields none.
  const db::CreatedTransaction created = db_.atomic([&] {
    db::CreatedTransaction row = db_.transaction.create(to_write<db::NewTransaction>(form));
    db_.tag.set_for_transaction(row.id, form.tags);
    return row;
  });
  return selecting(created.id, Json{{"highlighted_message", highlighted_message(created)}});
}

// The copy is made from the form alone; no id of the source row is passed.
OperationFeedback TransactionsViewService::duplicate(const TransactionForm& form) {
  return create(form);
}

OperationFeedback TransactionsViewService::update(std::int64_t transaction_id,
                                                  const TransactionForm& form) {
  // The form has to carry the full current state, tags included: an empty tag list replaces the
  // stored set with nothing.
  db_.atomic([&] {
    db_.transaction.update(transaction_id, to_write<db::TransactionUpdate>(form));
    db_.tag.set_for_transaction(transaction_id, form.tags);
  });
  return selecting(transaction_id);
}

OperationFeedback TransactionsViewService::remove(std::int64_t transaction_id) {
  db_.transaction.remove(transaction_id);
  return {};
}

OperationFeedback TransactionsViewService::transfer(const TransferForm& form) {
  db_.transaction.transfer_between_accounts(to_transfer(form, transfer_texts(db_, false)));
  return {};
}

OperationFeedback TransactionsViewService::record_credit_payment(const TransferForm& form) {
  // The same conversion as a plain transfer, with the destination account handed on as the credit
  // account.
  const db::TransferRequest t = to_transfer(form, transfer_texts(db_, true));
  db_.transaction.record_credit_card_payment({.from_account_id = t.from_account_id,
                                              .credit_account_id = t.to_account_id,
                                              .amount = t.amount,
                                              .note = t.note,
                                              .tx_date = t.tx_date,
                                              .exchange_rate = t.exchange_rate,
                                              .converted_amount = t.converted_amount,
                                              .description = t.description,
                                              .texts = t.texts});
  return {};
}

OperationFeedback TransactionsViewService::update_balance_adjustment(std::int64_t transaction_id,
                                                                     const Json& record) {
  const db::BalanceAdjustment adjustment = read_balance_adjustment(record);
  db_.transaction.update_balance_adjustment(transaction_id, adjustment);
  return selecting(transaction_id);
}

OperationFeedback TransactionsViewService::update_account(std::int64_t transaction_id,
                                                          std::int64_t account_id) {
  db_.transaction.update_account(transaction_id, account_id);
  return selecting(transaction_id);
}

OperationFeedback TransactionsViewService::update_category(
    std::int64_t transaction_id, const std::optional<std::string>& category) {
  db_.transaction.update_category(transaction_id, category);
  return selecting(transaction_id);
}

OperationFeedback TransactionsViewService::update_date(std::int64_t transaction_id,
                                                       const std::string& tx_date) {
  // Only the date is set and the other members keep their defaults, unlike the full form
  // conversion, which assigns them all.
  db_.transaction.update(transaction_id, {.tx_date = tx_date});
  return selecting(transaction_id);
}

}  // namespace kelvo::app::view_services
