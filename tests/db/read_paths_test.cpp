// The read paths that large ledgers depend on: the listing's choice of the
// index that drives its search, the budget actuals' grouped query, the
// cheaper analytics-exclusion condition and the planner statistics. Each is
// checked against the plain form it replaces on a small ledger full of edge
// cases: the rows must be exactly the same.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kelvo/core/dates.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/transaction_kinds.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/repositories/transaction_repository.hpp"
#include "support/database_fixture.hpp"

namespace kelvo::db {
namespace {

using core::Value;

// Fixture whose helpers write categories, transactions and tag links with plain SQL instead of
// through the repositories, so a test can store what it likes: a number as a date, text as a
// transfer flag, a payment method in odd case. The tests then read the same ledger twice, once
// through the path under test and once through a simpler form, and compare the two results, so few
// expected values are written by hand.
class ReadPathsTest : public test::DatabaseTest {
 protected:
  // The listing plan is set through a free function and so outlives one test. Resetting it in the
  // destructor also covers a test that stops early at a failed ASSERT, which would otherwise leave
  // its forced plan to the tests after it.
  ~ReadPathsTest() override { set_listing_plan(ListingPlan::chosen); }

  // is_savings is an int and not a bool so that a test can store a flag such as 2. A missing
  // parent is stored as NULL, which makes a top-level category.
  std::int64_t add_category(const std::string& name, const std::string& type, int is_savings = 0,
                            std::optional<std::int64_t> parent = std::nullopt) {
    sql().execute(
        "INSERT INTO categories (name, type, color, icon, is_savings, parent_id, global_id, "
        "updated_at, sync_version, last_modified_by_device_id) "
        "VALUES (?, ?, '#888888', '', ?, ?, NULL, NULL, 1, 'desktop-local')",
        {name, type, is_savings, Value(parent)});
    return sql().last_insert_rowid();
  }

  // Stores one transaction and returns its id. An empty category becomes NULL, not an empty
  // string. Date, transfer, payment, description and note are Values, so each can be bound as
  // text, number or NULL. Currency and subcategory are not in the insert and keep the defaults of
  // their columns.
  std::int64_t row(std::optional<std::int64_t> account, const std::string& type, std::int64_t cents,
                   const Value& date, const std::string& category = "",
                   std::optional<std::int64_t> category_id = std::nullopt,
                   const Value& transfer = 0, const Value& payment = "cash",
                   const Value& description = Value(), const Value& note = Value()) {
    // The bound values follow the column list, not the order of the parameters: payment comes
    // before transfer, and date and note come last. The reconciled flag and created_at are
    // literals between them and take no placeholder.
    sql().execute(
        "INSERT INTO transactions (account_id, type, amount_cents, description, category, "
        "category_id, payment_method, is_transfer, is_reconciled, date, created_at, note, "
        "sync_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, '2024-01-01 00:00:00', ?, 1)",
        {Value(account), type, cents, description, category.empty() ? Value() : Value(category),
         Value(category_id), payment, transfer, date, note});
    return sql().last_insert_rowid();
  }

  void link_tag(std::int64_t tx, std::int64_t tag) {
    sql().execute("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?, ?)", {tx, tag});
  }
};

// Turns a listing into one string, so a single comparison covers the order of the rows and each
// field that to_json writes.
std::string listing_dump(const std::vector<TransactionListRecord>& rows) {
  Json out = Json::array();
  for (const auto& r : rows)
    out.push_back(r.to_json());
  return out.dump();
}

// The same listings, driven by the planner alone, by the date index, by the
// most selective filter's index and by the counted choice, give the same rows
// in the same order.
TEST_F(ReadPathsTest, EveryWayOfDrivingTheListingGivesTheSameRows) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t card = db.account.create({.name = "Card"}).id;
  const std::int64_t gone = db.account.create({.name = "Gone"}).id;
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t groceries = add_category("Groceries", "expense", 0, food);
  // Bakery sits under Groceries, which sits under Food, so a search with include_children has to
  // go down two levels. Its id is not kept, because the rows below name it by text alone.
  add_category("Bakery", "expense", 0, groceries);
  const std::int64_t flights = add_category("Flights", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t tag = db.tag.create({.name = "trip"}).id;
  const std::int64_t other_tag = db.tag.create({.name = "work"}).id;

  // Pairs of stored name and stored id. Bakery and the lower-case food carry a name without an id,
  // and the empty name ends up as NULL in both columns, so the category filters meet rows linked
  // by id and rows linked by name only.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> categories = {
      {"Food", food},         {"Groceries", groceries}, {"Bakery", std::nullopt},
      {"food", std::nullopt}, {"Flights", flights},     {"Salary", salary},
      {"", std::nullopt}};
  std::uint64_t seed = 12345;
  // A small linear congruential generator with a fixed seed, wrapping at 64 bits. The shift takes
  // the upper bits because the low bits of such a generator repeat after short cycles. Each call
  // moves the shared seed, so a call added in the middle changes all the data drawn after it.
  const auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  // Three years, twelve months and the days 1, 8, 15 and 22 give 144 possible dates for 400 rows,
  // so shared days are certain.
  for (int i = 0; i < 400; ++i) {
    const auto& [category, category_id] = categories[next(categories.size())];
    const std::optional<std::int64_t> account =
        next(10) == 0 ? std::optional<std::int64_t>() : std::vector{bank, card, gone}[next(3)];
    // Many rows share a day, so the id decides the order within it.
    const std::string date =
        fmt::format("{}-{:02}-{:02}", 2022 + next(3), 1 + next(12), 1 + next(4) * 7);
    // About one row in fifteen is a transfer and one in twenty a balance adjustment. The
    // description with % and _ holds both wildcards of LIKE, which the search for "100_" below
    // runs into.
    const std::int64_t tx = row(
        account, category == "Salary" ? "income" : "expense",
        static_cast<std::int64_t>(next(20000)), date, category, category_id, next(15) == 0 ? 1 : 0,
        next(20) == 0 ? "balance_adjustment"
        : next(2)     ? "card"
                      : "cash",
        next(5) == 0 ? Value("50% off at the 100_shop") : Value("Shop " + std::to_string(i)),
        next(7) == 0 ? Value("Trip note") : Value());
    // About one row in six gets a tag, and a third of those get the second tag, so the two tag
    // filters select lists of clearly different length.
    if (next(6) == 0)
      link_tag(tx, next(3) == 0 ? other_tag : tag);
  }
  // Dates in other shapes: a date-time, one-digit parts, and digits only,
  // which the column's affinity stores as a number.
  row(bank, "expense", 500, "2023-06-07 10:00:00", "Flights", flights);
  // As text this date sorts after 2023-12-31, because the character 6 is greater than 1. A date
  // range therefore treats it differently from the same day written with two digits.
  row(bank, "expense", 600, "2023-6-7", "Flights", flights);
  // SQLite orders numbers before text, so this row comes below the text dates in an index on the
  // column.
  row(bank, "expense", 700, 20230607, "Flights", flights);
  // The account goes only after its transactions are stored, which leaves rows whose account no
  // longer has a name to show.
  db.account.remove(gone);

  // A limit of 1'000'000 exceeds the ledger and cuts nothing, while a short limit exposes ties: if
  // two plans ordered rows of one day differently, the cut would fall on other rows. Designated
  // initializers must name the fields in the order TransactionQuery declares them, so a new case
  // has to keep that order.
  const std::vector<TransactionQuery> queries = {
      {},
      {.limit = 1'000'000},
      {.limit = 5, .tx_type = "expense"},
      {.limit = 30, .tx_type = "expense", .account_id = bank},
      {.limit = 1'000'000, .since_date = "2023-01-01", .until_date = "2023-12-31"},
      {.limit = 20, .since_date = "2023-06-07", .until_date = "2023-06-07"},
      {.limit = 10, .since_date = "2023-06-01"},
      {.limit = 10, .until_date = "2022-12-31"},
      {.limit = 200,
       .tx_type = "expense",
       .account_id = bank,
       .since_date = "2022-01-01",
       .until_date = "2024-12-31",
       .category = "Groceries",
       .min_amount = "10"},
      {.limit = 15, .category = "Flights"},
      {.limit = 15, .account_id = card, .category = "Flights"},
      {.limit = 1'000'000, .since_date = "2022-01-01", .category = "Flights"},
      {.limit = 50, .category = "Food", .include_children = true},
      {.limit = 50, .category = " FOOD ", .include_children = true},
      {.limit = 50, .category = "food"},
      {.limit = 50, .category = "Nobody", .include_children = true},
      {.limit = 40, .account_id = card, .payment_method = "card", .max_amount = "100"},
      {.limit = 40, .search = "100_"},
      {.limit = 40, .search = "trip"},
      {.limit = 25, .tag_id = tag},
      {.limit = 1'000'000, .tx_type = "expense", .since_date = "2023-01-01", .tag_id = other_tag},
      {.limit = 10, .tx_type = "income", .account_id = card},
      {.limit = 0, .tx_type = "expense"},
      {.limit = 1'000'000, .account_ids = {bank, card}},
      {.limit = 30, .since_date = "2023-01-01", .account_ids = {card, gone}},
      {.limit = 1'000'000, .categories = {"Flights", "food", "Nobody"}},
      {.limit = 60,
       .tx_type = "expense",
       .account_id = bank,
       .categories = {"Groceries", "Bakery"}},
      {.limit = 1'000'000, .account_ids = {card}, .categories = {"Salary", ""}},
  };
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // The planner's own choice is the reference, so it has to be set again for each query; the
    // loop below leaves another plan in force.
    set_listing_plan(ListingPlan::planner);
    const std::string expected = listing_dump(db.transaction.list(queries[i]));
    // The last plan in this list stays set after the loop, so the walks in chunks further down run
    // with pair_index and are still compared with the planner's rows.
    for (const ListingPlan plan : {ListingPlan::chosen, ListingPlan::date_index,
                                   ListingPlan::filter_index, ListingPlan::pair_index}) {
      set_listing_plan(plan);
      EXPECT_EQ(listing_dump(db.transaction.list(queries[i])), expected)
          << "query " << i << ", plan " << static_cast<int>(plan);
    }
    // Walked a chunk at a time (the records reused from chunk to chunk), the
    // rows are the same, in the same order, with their own account names.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
      std::vector<TransactionListRecord> walked;
      // The callback sees one page at a time and must not get an empty one, even for queries that
      // match nothing. For the whole ledger in chunks of 7 at least one page has to be short,
      // since 57 × 7 = 399 leaves 4 of the 403 rows.
      const std::int64_t visited = db.transaction.list_in_chunks(
          queries[i], chunk, [&](std::span<TransactionListRecord> page) {
            EXPECT_FALSE(page.empty());
            EXPECT_LE(page.size(), chunk);
            // The records are copied out here because the next page overwrites them; a span or
            // pointer kept from this call would show later rows.
            walked.insert(walked.end(), page.begin(), page.end());
          });
      EXPECT_EQ(visited, static_cast<std::int64_t>(walked.size()));
      EXPECT_EQ(listing_dump(walked), expected) << "query " << i << ", chunks of " << chunk;
    }
  }
  // The cases are not empty by accident.
  set_listing_plan(ListingPlan::chosen);
  const std::vector<TransactionListRecord> all = db.transaction.list({.limit = 1'000'000});
  // 400 generated rows and the 3 with dates in other shapes. The count also shows that removing an
  // account leaves its transactions in the listing.
  EXPECT_EQ(all.size(), 403U);
  // A list of accounts or categories selects the rows of each of them.
  const auto count = [&](const TransactionQuery& q) { return db.transaction.list(q).size(); };
  const std::size_t of_bank = count({.limit = 1'000'000, .account_id = bank});
  const std::size_t of_card = count({.limit = 1'000'000, .account_id = card});
  EXPECT_GT(of_bank, 0U);
  EXPECT_GT(of_card, 0U);
  // The sum holds because a transaction has a single account, so no row is in both counts.
  EXPECT_EQ(count({.limit = 1'000'000, .account_ids = {bank, card}}), of_bank + of_card);
  const std::size_t flights_rows = count({.limit = 1'000'000, .category = "Flights"});
  const std::size_t food_rows = count({.limit = 1'000'000, .category = "food"});
  EXPECT_GT(food_rows, 0U);
  // "Nobody" matches no row and must add none. The other two names select separate rows, so the
  // combined count is their plain sum.
  EXPECT_EQ(count({.limit = 1'000'000, .categories = {"Flights", "food", "Nobody"}}),
            flights_rows + food_rows);
  // Every row carries its own account's name (the accounts alternate from
  // row to row); a removed account or none gives no name.
  std::map<std::int64_t, std::optional<std::string>> names;
  // Reads the names by a direct join, apart from the listing code. The LEFT JOIN keeps
  // transactions without an account, so the map has an entry for each id and the at() below does
  // not throw.
  Statement joined = sql().prepare(
      "SELECT t.id, a.name FROM transactions t LEFT JOIN accounts a ON a.id = "
      "t.account_id");
  while (joined.step())
    names[joined.int64(0)] = joined.optional_text(1);
  std::set<std::optional<std::string>> seen;
  for (const TransactionListRecord& r : all) {
    EXPECT_EQ(r.account_name, names.at(r.id)) << r.id;
    seen.insert(r.account_name);
  }
  // "Gone" must not turn up here: the rows of the removed account and those that had none both
  // show no name.
  EXPECT_EQ(seen, (std::set<std::optional<std::string>>{std::nullopt, "Bank", "Card"}));
  EXPECT_FALSE(db.transaction.list({.tag_id = tag}).empty());
  EXPECT_FALSE(db.transaction.list({.category = "Food", .include_children = true}).empty());
}

// The report's ledger groups, summed as the rows are read, are the groups
// of the sorted grouped query they replace: the same keys, sums, counts and
// account names, in the same order, whatever the filters and the position.
// The totals of a listing's narrow pass are those of its records summed
// one by one, for rows whose stored values take every reading the records
// make: savings by id and by folded name, types and methods in other
// cases and spacing, transfer flags other than 1, amounts stored as reals.
TEST_F(ReadPathsTest, ListingTotalsAreTheSumsOfItsRecords) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t card = db.account.create({.name = "Card"}).id;
  const std::int64_t savings = add_category("Ahorro", "expense", 1);
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  // Cents are a Value so that a row can hold a real number, and the transfer flag is one so that
  // it can be bound in other forms.
  struct Row {
    std::int64_t account;
    const char* type;
    Value cents;
    const char* category;
    std::optional<std::int64_t> category_id;
    Value transfer;
    const char* payment;
  };
  // The rows that count are two incomes, three savings and four expenses. The expense named Food
  // with the savings id counts as savings, so the id wins over the name. The transfer flags 1 and
  // 2, the two balance adjustments and the type transfer are left out of all three sums.
  const std::vector<Row> rows = {
      {bank, "income", 250'000, "Salary", salary, 0, "cash"},
      {bank, " Income ", 1'000, "Salary", std::nullopt, 0, "cash"},
      {bank, "expense", 4'550, "Food", food, 0, "card"},
      {bank, "EXPENSE", 700, "food", std::nullopt, 0, "card"},
      {card, "expense", 10'000, "Ahorro", savings, 0, "cash"},
      {card, "expense", 2'000, " ahorro ", std::nullopt, 0, "cash"},
      {card, "expense", 3'000, "Food", savings, 0, "cash"},
      {card, "expense", 999, "Food", food, 1, "cash"},
      {card, "expense", 888, "Food", food, 2, "cash"},
      {card, "income", 777, "Salary", salary, 0, " Balance_Adjustment "},
      {card, "expense", 666, "Food", food, 0, "balance_adjustment"},
      {bank, "transfer", 555, "", std::nullopt, 0, "cash"},
      {bank, "expense", Value(1'234.0), "Food", food, 0, "cash"},
      {bank, "expense", 50, "", std::nullopt, 0, "cash"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // The row is inserted with 0 cents because the helper takes only whole numbers; the update
    // then binds the real Value. Each row gets its own day, so the range from 2024-03-05 to
    // 2024-03-10 picks the fifth to the tenth: three savings and three rows that count for
    // nothing.
    const std::int64_t tx = row(r.account, r.type, 0, fmt::format("2024-03-{:02}", i + 1),
                                r.category, r.category_id, r.transfer, r.payment);
    sql().execute("UPDATE transactions SET amount_cents = ? WHERE id = ?", {r.cents, tx});
  }

  const std::vector<TransactionQuery> queries = {
      {},
      {.account_id = card},
      {.tx_type = "expense"},
      {.since_date = "2024-03-05", .until_date = "2024-03-10"},
      {.category = "Food"},
      {.search = "nothing like it"},
  };
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // The full listing, with a limit no row count here reaches, supplies the expected count and
    // totals; a second copy limited to 3 supplies the expected first page.
    TransactionQuery all = queries[i];
    all.limit = 1'000'000;
    const std::vector<TransactionListRecord> every = db.transaction.list(all);
    TransactionQuery first = queries[i];
    first.limit = 3;
    // The 3 limits only the rows returned. The matched count and the totals must still cover all
    // the rows the filters select.
    const ListingWithTotals listed = db.transaction.list_with_totals(queries[i], 3);
    EXPECT_EQ(listing_dump(listed.rows), listing_dump(db.transaction.list(first))) << i;
    EXPECT_EQ(listed.matched, static_cast<std::int64_t>(every.size())) << i;
    EXPECT_EQ(listed.totals, db.report.summarize_financials(every)) << i;
  }
  // Not a sum of nothing: every reading above takes part in the whole ledger.
  const core::FinancialSummary whole = db.transaction.list_with_totals({}, 0).totals;
  // 250'000 from the plain income and 1'000 from the one stored as " Income ". The 777 of the
  // balance adjustment stays out.
  EXPECT_EQ(whole.income, core::Money::from_cents(251'000));
  // 10'000 by id and name, 2'000 by the name " ahorro " alone and 3'000 by the savings id under
  // another name.
  EXPECT_EQ(whole.savings, core::Money::from_cents(15'000));
  EXPECT_EQ(whole.expense, core::Money::from_cents(4'550 + 700 + 1'234 + 50));
}

// Builds a ledger with deleted, absent and unknown accounts, then writes the groups of the SQL
// query and those of report_groups as JSON arrays of the same shape and compares the strings, so
// order counts as well as content.
TEST_F(ReadPathsTest, ReportGroupsMatchTheSortedGroupedQuery) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  const std::int64_t card = db.account.create({.name = "Card"}).id;
  const std::int64_t gone = db.account.create({.name = "Gone"}).id;
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t salary = add_category("Salary", "income");
  std::uint64_t seed = 777;
  const auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  sql().exec_script("PRAGMA foreign_keys = OFF");
  // The month of a group is the first seven characters of the date, whatever its shape: "2023-4-2"
  // gives "2023-4-" and the number 20230607 gives "2023060". The repeated 2023-03-05 makes that
  // day common, so its rows have to be ordered by id.
  const std::vector<Value> dates = {"2023-03-05",          "2023-03-05", "2023-04-30",
                                    "2023-04-01 10:00:00", "2023-4-2",   "2022-12-31",
                                    Value(20230607),       "2023-03-05"};
  for (int i = 0; i < 300; ++i) {
    const std::optional<std::int64_t> account =
        std::vector<std::optional<std::int64_t>>{bank, card, gone, std::nullopt, 999}[next(5)];
    const bool income = next(4) == 0;
    const Value date = dates[next(dates.size())];
    const std::string category = next(6) == 0 ? "" : income ? "Salary" : "Food";
    const std::optional<std::int64_t> category_id =
        category.empty() ? std::nullopt : std::optional<std::int64_t>(income ? salary : food);
    const std::int64_t tx =
        row(account, income ? "income" : "expense", static_cast<std::int64_t>(next(9000)) + 1, date,
            category, category_id, next(12) == 0 ? 1 : 0, "cash");
    // About a third of the rows get a subcategory, either "Lunch" or an empty string. The rest
    // keep the column's default, and GROUP BY holds NULL and an empty string apart.
    if (next(3) == 0) {
      sql().execute("UPDATE transactions SET subcategory = ? WHERE id = ?",
                    {next(2) == 0 ? Value("Lunch") : Value(""), tx});
    }
  }
  sql().exec_script("PRAGMA foreign_keys = ON");
  // Foreign keys are on again by now, so the removal runs under the rules that apply in normal
  // use.
  db.account.remove(gone);

  // The grouped query as it read before, with the currency the rows of a
  // deleted account keep.
  const auto reference = [&](const TransactionQuery& query,
                             const std::optional<ListingPosition>& after) {
    std::vector<Value> params;
    // Text and parameters grow together: append_filters adds its conditions and values first and
    // the position adds its three last, so the order of the values matches the order of the
    // placeholders.
    std::string filters = core::analytics_included_expr("t.") + " AND t.date <> ''";
    db.backend().transactions.append_filters(query, filters, params);
    // Keeps what comes after the position in a listing from newest to oldest. After {"2023-03-05",
    // 200} these are the rows with a smaller date and those of that same date with an id below
    // 200.
    if (after) {
      filters += " AND (t.date < ? OR (t.date = ? AND t.id < ?))";
      params.insert(params.end(), {after->date, after->date, after->id});
    }
    // Grouping is by account id while only the name is shown, so rows without an account and rows
    // of account 999 form separate groups that both show null. Currency also splits groups without
    // being shown. Ids are unique, so MAX(t.id) settles any tie in MAX(t.date) and the order is
    // fully determined.
    Statement s = sql().prepare(
        "SELECT substr(t.date, 1, 7), a.name, t.type, t.category_id, t.category, t.subcategory, "
        "SUM(t.amount_cents), COUNT(*) FROM transactions t LEFT JOIN accounts a ON a.id = "
        "t.account_id WHERE " +
        filters +
        " GROUP BY substr(t.date, 1, 7), t.account_id, t.type, t.category_id, t.category, "
        "t.subcategory, t.currency ORDER BY MAX(t.date) DESC, MAX(t.id) DESC");
    s.bind_all(params);
    Json out = Json::array();
    while (s.step()) {
      out.push_back(
          Json::array({s.text(0), optional_json(s.optional_text(1)), s.text(2),
                       optional_json(s.optional_int64(3)), optional_json(s.optional_text(4)),
                       optional_json(s.optional_text(5)), s.int64(6), s.int64(7)}));
    }
    return out.dump();
  };
  // The fields must stand in the same order and with the same JSON types as in the reference
  // above, or equal groups would compare as different strings.
  const auto actual = [&](const TransactionQuery& query,
                          const std::optional<ListingPosition>& after) {
    Json out = Json::array();
    for (const ReportLedgerGroup& g : db.report.report_groups(query, after).ledger) {
      out.push_back(
          Json::array({g.month, optional_json(g.account_name), g.type, optional_json(g.category_id),
                       optional_json(g.category), optional_json(g.subcategory),
                       static_cast<std::int64_t>(g.amount.cents()), g.count}));
    }
    return out.dump();
  };
  // The last two cases start from a position in the middle of the ledger, one of them together
  // with an account filter, so groups are summed from only part of their rows.
  const std::vector<std::pair<TransactionQuery, std::optional<ListingPosition>>> cases = {
      {{}, std::nullopt},
      {{.since_date = "2023-01-01", .until_date = "2023-12-31"}, std::nullopt},
      {{.tx_type = "expense", .category = "Food"}, std::nullopt},
      {{.account_id = bank}, ListingPosition{"2023-04-01 10:00:00", 150}},
      {{}, ListingPosition{"2023-03-05", 200}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string expected = reference(cases[i].first, cases[i].second);
    EXPECT_EQ(actual(cases[i].first, cases[i].second), expected) << "case " << i;
    // Two empty results would also be equal, so each case must select something.
    EXPECT_NE(expected, "[]") << "case " << i;
  }
}

// The scan form of the analytics-exclusion condition keeps exactly the rows
// of the full one, whatever the stored payment method and transfer flag.
TEST_F(ReadPathsTest, ScanFormOfTheAnalyticsConditionKeepsTheSameRows) {
  // Near misses of the excluded method: one letter more, one letter fewer, a space for the
  // underscore, a leading tab, a number, and a first letter outside ASCII that only looks like a
  // B. A shortcut that compares too loosely or too strictly would differ from the full form on one
  // of them.
  const std::vector<Value> payments = {"",
                                       "card",
                                       "balance_adjustment",
                                       " BALANCE_ADJUSTMENT ",
                                       "Balance_Adjustment",
                                       "   balance_adjustment   ",
                                       "balance_adjustmentx",
                                       "balance adjustment",
                                       "\tbalance_adjustment",
                                       "balance_adjustmen",
                                       Value(std::int64_t{12345678901234567}),
                                       "ΒALANCE_ADJUSTMENT"};
  const std::vector<Value> transfers = {0, 1, 2, "1", "yes", 0.0};
  for (const Value& payment : payments) {
    // Each payment is stored with each transfer flag, 12 × 6 = 72 rows, so that a difference which
    // needs both values together also shows.
    for (const Value& transfer : transfers)
      row(std::nullopt, "expense", 100, "2024-01-01", "", std::nullopt, transfer, payment);
  }
  const auto ids = [&](const std::string& condition) {
    std::set<std::int64_t> out;
    Statement s = sql().prepare("SELECT t.id FROM transactions t WHERE " + condition);
    while (s.step())
      out.insert(s.int64(0));
    return out;
  };
  const std::set<std::int64_t> full = ids(core::analytics_included_expr("t."));
  EXPECT_EQ(ids(core::analytics_included_scan_expr("t.")), full);
  // In SQL a condition that comes out as NULL drops the row both with and without NOT. Comparing
  // the negated forms too catches a case where one form gives false and the other NULL, which the
  // first comparison cannot tell apart.
  EXPECT_EQ(ids("NOT " + core::analytics_included_scan_expr("t.")),
            ids("NOT " + core::analytics_included_expr("t.")));
  // Both sides are exercised: some rows are kept and some are left out.
  EXPECT_FALSE(full.empty());
  EXPECT_LT(full.size(), payments.size() * transfers.size());
}

// The budget actuals, read without per-row joins and summed as they are read,
// add up exactly as the grouped query over the joined categories and
// accounts does, for stored dates in any form SQLite reads.
TEST_F(ReadPathsTest, BudgetActualsMatchTheJoinedGroupedQuery) {
  // The currencies are given in different case and spacing, so the match with USD depends on how
  // the text is folded, and the euro account supplies rows that must be counted as excluded.
  const std::int64_t usd = db.account.create({.name = "Bank", .currency = "USD"}).id;
  const std::int64_t eur = db.account.create({.name = "Euro", .currency = "eur"}).id;
  const std::int64_t spaced = db.account.create({.name = "Spaced", .currency = " usd "}).id;
  const std::int64_t food = add_category("Food", "expense");
  const std::int64_t rent = add_category("Rent", "expense");
  const std::int64_t savings = add_category("Savings", "expense", 1);
  const std::int64_t odd_savings = add_category("Odd", "expense", 2);
  const std::int64_t salary = add_category("Salary", "income");
  const std::int64_t unlisted = add_category("Unlisted", "expense");
  const std::int64_t missing = 999;  // an id that names no category
  const std::int64_t missing_account = 777;

  // Category 999 and account 777 name no stored row, so the inserts need the foreign key check
  // off. It goes back on before the totals are read.
  sql().exec_script("PRAGMA foreign_keys = OFF");
  const std::vector<std::optional<std::int64_t>> accounts = {usd, eur, spaced, std::nullopt,
                                                             missing_account};
  const std::vector<std::optional<std::int64_t>> category_ids = {
      food, rent, savings, odd_savings, salary, unlisted, missing, std::nullopt};
  // Range and month can disagree. "2025-04-01 01:00+03:00" is text from April, but strftime moves
  // it to UTC, 2025-03-31 22:00, so the whole year counts it in month 3 while the range for March
  // alone leaves it out. The dates at the turn of the year check both ends of the range.
  const std::vector<Value> dates = {
      "2025-01-15", "2025-02-28", "2025-02-30", "2025-3-5",         "2025-03-05 10:00:00",
      "2025-12-31", "2024-12-31", "2026-01-01", "2025-07-04T08:00", "2025-04-01 01:00+03:00"};
  // An ordinary row, a transfer, a balance adjustment in odd case and spacing, and a row with a
  // text flag and an empty method.
  const std::vector<std::pair<Value, Value>> kinds = {
      {0, "cash"}, {1, "transfer"}, {0, " Balance_Adjustment "}, {"0", ""}};
  std::int64_t cents = 100;
  for (const auto& account : accounts) {
    for (const auto& category_id : category_ids) {
      for (const Value& date : dates) {
        for (const auto& [transfer, payment] : kinds) {
          for (const char* type : {"income", "expense", "refund"}) {
            // Amounts rise by 37 with each of the 5 × 8 × 10 × 4 × 3 = 4800 rows, from 137 to
            // 177'700 cents. No two are equal, so swapping one row for another changes a total.
            cents += 37;
            row(account, type, cents, date, "", category_id, transfer, payment);
          }
        }
      }
    }
  }
  sql().exec_script("PRAGMA foreign_keys = ON");

  // The grouped query as it read before, joined to categories and accounts,
  // folded into totals the same way.
  const auto reference = [&](const std::vector<std::int64_t>& ids, const std::string& types_json,
                             std::optional<int> month) {
    // The bounds are compared as text and both are included; month 2 gives 2025-02-01 to
    // 2025-02-28. A time on the last day would sort after the upper bound and fall outside.
    const std::string from = month ? fmt::format("2025-{:02}-01", *month) : "2025-01-01";
    const std::string to =
        month ? fmt::format("2025-{:02}-{:02}", *month,
                            core::days_in_month(2025, static_cast<unsigned>(*month)))
              : "2025-12-31";
    // Selecting c.id and not t.category_id turns an id that names no category into NULL, so such
    // rows add to the uncategorized totals when their id is in the list. Expenses in a category
    // with any savings flag other than 0 are dropped, but income in it stays.
    Statement s = sql().prepare(
        "SELECT t.type, c.id, CAST(strftime('%m', t.date) AS INTEGER), "
        // A row's currency: its account's, else the one it keeps, else the
        // default one.
        "CASE WHEN a.id IS NOT NULL THEN COALESCE(NULLIF(upper(trim(a.currency)), ''), ?) "
        "ELSE COALESCE(NULLIF(upper(trim(t.currency)), ''), ?) END, "
        "COUNT(*), SUM(t.amount_cents) FROM transactions t "
        "LEFT JOIN categories c ON c.id = t.category_id "
        "LEFT JOIN accounts a ON a.id = t.account_id WHERE " +
        core::analytics_included_expr("t.") +
        " AND t.date >= ? AND t.date <= ? AND t.type IN (SELECT value FROM json_each(?)) "
        "AND (t.category_id IS NULL OR t.category_id IN (SELECT value FROM json_each(?))) "
        "AND (t.type <> 'expense' OR COALESCE(c.is_savings, 0) = 0) GROUP BY t.type, c.id, 3, 4");
    const std::string fallback = db.backend().settings.get_default_currency();
    // The default currency is bound twice, once for rows with an account and once for rows
    // without. The two lists travel as JSON text that json_each unpacks.
    s.bind_all({fallback, fallback, from, to, types_json, ids_json(ids)});
    BudgetExecutionTotals totals;
    while (s.step()) {
      // A date that strftime cannot read has no month, and its rows count nowhere, not even among
      // the excluded ones.
      if (s.is_null(2))
        continue;
      const int m = static_cast<int>(s.int64(2));
      // Rows in another currency are counted but not summed, since their cents cannot be added to
      // dollars.
      if (core::upper(core::strip(s.text(3))) != "USD") {
        totals.excluded_transactions += s.int64(4);
        continue;
      }
      const core::Money amount = core::cents_to_decimal(s.value(5));
      // Several groups can share a key, for example when they differ only in the letter case of a
      // stored value, so amounts are added and not assigned.
      if (s.is_null(1))
        totals.uncategorized[{s.text(0), m}] += amount;
      else
        totals.by_category[{s.int64(1), m}] += amount;
    }
    return totals;
  };

  // A missing month asks for the whole year.
  struct Case {
    std::vector<std::int64_t> ids;
    std::vector<std::string> types;
    std::optional<int> month;
  };
  // Each list leaves out the category Unlisted, and no case asks for the type refund, so those
  // rows must not show up. The last case has no ids at all and still has to find the rows without
  // a category.
  const std::vector<Case> cases = {
      {{food, rent, savings, odd_savings, salary, missing}, {"income", "expense"}, std::nullopt},
      {{food, savings}, {"expense"}, 3},
      {{food, rent}, {"expense"}, 2},
      {{salary, savings}, {"income"}, std::nullopt},
      {{}, {"income", "expense"}, 12},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Json types = Json::array();
    for (const auto& t : c.types)
      types.push_back(t);
    const BudgetExecutionTotals expected = reference(c.ids, types.dump(), c.month);
    // The currency comes with a leading space and in lower case, and has to give the same totals
    // as the USD the reference compares with.
    const BudgetExecutionTotals actual = db.backend().budgets.get_budget_execution_totals(
        2025, " usd", c.ids, c.types,
        c.month ? std::optional<std::int64_t>(*c.month) : std::nullopt);
    EXPECT_EQ(actual.by_category, expected.by_category) << "case " << i;
    EXPECT_EQ(actual.uncategorized, expected.uncategorized) << "case " << i;
    EXPECT_EQ(actual.excluded_transactions, expected.excluded_transactions) << "case " << i;
    // Guards against two empty results agreeing: each case must have at least one total.
    EXPECT_FALSE(expected.by_category.empty() && expected.uncategorized.empty()) << "case " << i;
  }
}

// Sampled statistics (which guess the rows per type or account a hundred
// times too low) are replaced by exact ones when the file is opened.
TEST_F(ReadPathsTest, SampledPlannerStatisticsAreReplacedOnOpen) {
  const std::int64_t bank = db.account.create({.name = "Bank"}).id;
  sql().exec_script("BEGIN");
  // Half the rows have an account, one in eight is income, and the single transaction around the
  // loop saves a commit for each insert.
  for (int i = 0; i < 3000; ++i) {
    row(i % 2 ? bank : std::optional<std::int64_t>(), i % 8 ? "expense" : "income", 100 + i,
        fmt::format("2024-{:02}-{:02}", 1 + i % 12, 1 + i % 28), i % 3 ? "Food" : "Rent");
  }
  sql().exec_script("COMMIT");
  // With analysis_limit set, ANALYZE reads only about that many rows of an index and estimates the
  // rest. The setting belongs to this connection and goes away when it closes; the statistics stay
  // in the file.
  sql().exec_script("PRAGMA analysis_limit = 100; ANALYZE");
  const auto row_counts = [&] {
    std::set<std::int64_t> counts;
    // The first number of stat is the row count. The space appended to stat lets instr find an end
    // even when the text is a single number; otherwise instr would give 0 and the count would be
    // lost.
    Statement s = sql().prepare(
        "SELECT CAST(substr(stat, 1, instr(stat || ' ', ' ') - 1) AS INTEGER) FROM sqlite_stat1 "
        "WHERE tbl = 'transactions'");
    while (s.step())
      counts.insert(s.int64(0));
    return counts;
  };
  // More than one count for one table proves that the statistics really are estimates. Without
  // that the check after reopening would pass with nothing to replace, so the test stops here.
  ASSERT_GT(row_counts().size(), 1U) << "the sampled statistics disagree on the row count";

  db.close();
  db.connect();
  // A set with one value means that all the statistics on the table now agree on the exact count.
  EXPECT_EQ(row_counts(), (std::set<std::int64_t>{3000}));
  const auto type_stat =
      sql().scalar("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_transactions_type'");
  ASSERT_TRUE(type_stat);
  // 3000 rows over two types average 1500 a type. The figure is a mean: the real split is 2625
  // expenses and 375 incomes.
  EXPECT_EQ(type_stat->as_text(), "3000 1500");
}

// Tags put on rows already stored grow the links while the ledger keeps its
// size: the links get statistics of their own at the next open all the same.
TEST_F(ReadPathsTest, TagLinksGetPlannerStatisticsOnOpenWhenTheyGrew) {
  sql().exec_script("BEGIN");
  for (int i = 0; i < 3000; ++i)
    row(std::nullopt, "expense", 100 + i, fmt::format("2024-{:02}-01", 1 + i % 12), "Food");
  sql().exec_script("COMMIT");
  // This first reopening happens while the links table is still empty, so the next one finds a
  // ledger of unchanged size and only the links have grown.
  db.close();
  db.connect();
  const std::int64_t tag = db.tag.create({.name = "Trip"}).id;
  // One tag goes on the 1500 oldest ids in a single statement, half the ledger, without touching a
  // transaction row.
  sql().execute(
      "INSERT INTO transaction_tags (transaction_id, tag_id) SELECT id, ? FROM transactions "
      "ORDER BY id LIMIT 1500",
      {tag});
  const auto links_stat = [&] {
    return sql().scalar("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_transaction_tags_tag_id'");
  };
  // If statistics were already there, finding them after the reopening would prove nothing.
  ASSERT_FALSE(links_stat()) << "the links had statistics before the next open";

  db.close();
  db.connect();
  const auto stat = links_stat();
  ASSERT_TRUE(stat);
  // 1500 links, and since they share one tag, 1500 for each tag value.
  EXPECT_EQ(stat->as_text(), "1500 1500");
}

}  // namespace
}  // namespace kelvo::db
