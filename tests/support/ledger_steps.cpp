/*
 * Carries out single random writes through the transaction facade. The choices come from the
 * shared generator and from the caller's date and amount functions, so the order of the draws is
 * part of the behaviour: swapping two of them changes the whole sequence that a seed gives.
 */
#include "support/ledger_steps.hpp"

#include "kelvo/core/errors.hpp"
#include "kelvo/db/backend.hpp"

namespace kelvo::test {

std::int64_t LedgerSteps::create(bool income) {
  // Draws run in this order: account, amount, category, payment method if there is a choice, and
  // last the date, inside the braces below.
  const std::int64_t account = rng_.below(2) == 0 ? ledger_.bank : ledger_.card;
  const core::Money amount = amount_();
  const std::string category = rng_.pick(*ledger_.categories);
  const std::string method =
      ledger_.payment_methods.empty() ? std::string("cash") : rng_.pick(ledger_.payment_methods);
  return db_.transaction
      .create({.account_id = account,
               .tx_type = income ? "income" : "expense",
               .amount = amount,
               .category = category,
               .payment_method = method,
               .tx_date = date_()})
      .id;
}

void LedgerSteps::edit(const std::vector<std::int64_t>& rows) {
  // Only the field set by the drawn case is filled in. The row is picked afterwards, in the update
  // call.
  db::TransactionUpdate change;
  switch (rng_.below(4)) {
    case 0:
      change.amount = core::MoneyLike(amount_());
      break;
    case 1:
      change.tx_date = date_();
      break;
    case 2:
      change.category = rng_.pick(*ledger_.categories);
      break;
    default:
      if (ledger_.edit_type)
        change.tx_type = rng_.below(2) == 0 ? "income" : "expense";
      else
        change.note = "edited";  // a column the totals do not read
      break;
  }
  try {
    db_.transaction.update(rng_.pick(rows), change);
  } catch (const Error&) {
    // A row of odd values the program refuses to edit.
  }
}

std::int64_t LedgerSteps::remove(std::vector<std::int64_t>& rows) {
  const std::int64_t id = rng_.pick(rows);
  // Taken out before the delete, so the id leaves the list whichever way the row is removed.
  std::erase(rows, id);
  try {
    db_.transaction.remove(id);
  } catch (const Error&) {
    // Deletes just the row by SQL, without the facade's own handling.
    db_.backend().require_connection().execute("DELETE FROM transactions WHERE id = ?", {id});
  }
  return id;
}

void LedgerSteps::transfer() {
  db_.transaction.transfer_between_accounts({.from_account_id = ledger_.bank,
                                             .to_account_id = ledger_.card,
                                             .amount = amount_(),
                                             .tx_date = date_()});
}

// With draws from 0 to 19999 the signed amount runs from -10000 to 9999 cents, so it may lower the
// balance, raise it or be zero.
std::int64_t LedgerSteps::adjustment() {
  return db_.transaction
      .record_balance_adjustment(
          {.account_id = ledger_.bank,
           .signed_amount = core::Money::from_cents(rng_.below(20000) - 10000),
           .tx_date = date_()})
      .id;
}

}  // namespace kelvo::test
