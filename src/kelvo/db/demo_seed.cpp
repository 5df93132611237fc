/*
 * Writes a year of repeatable sample finances: a budget, categorized transactions, tags and
 * quarterly transfers. `seed_demo_data` drives it: it ensures the default catalog, resolves
 * categories, tags and accounts to stored rows, removes what an earlier run left for that year,
 * then writes the budget and the twelve months. The budget takes the plan table as it stands,
 * while `month_rows` bends the same table into actual amounts, so the two differ on purpose-built
 * months. Nothing is random: the same year and language give the same dates, amounts and
 * descriptions.
 */
#include "kelvo/db/demo_seed.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <vector>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/money.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/seed.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {
namespace {

using Months = std::array<std::int64_t, 12>;

// For a plan that does not vary over the year.
constexpr Months every(std::int64_t v) {
  return {v, v, v, v, v, v, v, v, v, v, v, v};
}

// `key` links a category to the plan map, the descriptions and `month_rows`. `catalog_key` yields
// the localized name to look up, together with `type`. `plan` starts with January at index 0, and
// a 0 means that nothing is budgeted that month.
struct SeedCategory {
  const char* key;
  const char* catalog_key;
  const char* type;
  Months plan;
};

// Seed categories in plan order, with their monthly plan (whole units).
const std::array<SeedCategory, 27> SEED_CATEGORIES{{
    {"salary", "net_salary", "income", every(1850)},
    {"freelance",
     "freelance",
     "income",
     {180, 240, 190, 260, 210, 280, 200, 270, 220, 290, 210, 320}},
    {"bonus", "bonuses", "income", {0, 0, 260, 0, 0, 280, 0, 0, 300, 0, 0, 350}},
    {"item_sales", "item_sales", "income", {40, 0, 35, 0, 55, 0, 45, 0, 60, 0, 50, 0}},
    {"rent_income", "rent_collected", "income", {0, 0, 0, 220, 0, 0, 0, 220, 0, 0, 0, 220}},
    {"interest_income",
     "investment_interest",
     "income",
     {12, 12, 14, 14, 15, 15, 16, 16, 16, 18, 18, 20}},
    {"housing", "rent_mortgage", "expense", every(560)},
    {"home_maintenance", "home_maintenance", "expense", {0, 0, 35, 0, 0, 45, 0, 0, 40, 0, 0, 60}},
    {"utilities", "electricity", "expense", {92, 94, 96, 98, 100, 104, 106, 104, 100, 98, 96, 94}},
    {"telecom", "internet_phone", "expense", every(42)},
    {"food", "groceries", "expense", {250, 255, 265, 260, 270, 280, 275, 285, 278, 290, 282, 300}},
    {"cleaning", "hygiene_cleaning", "expense", {35, 36, 38, 37, 39, 41, 40, 42, 41, 43, 42, 45}},
    {"transport", "fuel_tolls", "expense", {85, 82, 88, 86, 90, 92, 91, 93, 89, 94, 90, 96}},
    {"public_transport",
     "public_transport",
     "expense",
     {20, 22, 21, 24, 25, 23, 26, 24, 23, 27, 25, 28}},
    {"health", "pharmacy", "expense", {18, 0, 22, 0, 26, 18, 30, 0, 24, 0, 20, 28}},
    {"health_insurance", "health_insurance", "expense", every(48)},
    {"tuition", "tuition", "expense", every(75)},
    {"books", "books_courses", "expense", {12, 0, 18, 0, 15, 0, 20, 0, 18, 0, 24, 0}},
    {"life_insurance", "life_insurance", "expense", every(28)},
    {"property_insurance",
     "vehicle_home_insurance",
     "expense",
     {0, 45, 0, 0, 45, 0, 0, 45, 0, 0, 45, 0}},
    {"credit_cards", "credit_cards", "expense", {78, 80, 82, 85, 87, 89, 90, 92, 94, 95, 97, 100}},
    {"personal_loans", "personal_loans", "expense", every(32)},
    {"savings", "savings", "expense", {90, 95, 90, 100, 95, 105, 100, 110, 105, 115, 110, 120}},
    {"emergency_fund", "emergency_fund", "expense", every(60)},
    {"retirement", "retirement", "expense", {45, 45, 50, 50, 50, 55, 55, 55, 60, 60, 60, 65}},
    {"subscriptions", "subscriptions", "expense", {18, 18, 20, 20, 22, 22, 24, 24, 24, 26, 26, 28}},
    {"restaurants", "restaurants", "expense", {32, 36, 38, 35, 42, 45, 39, 48, 44, 50, 46, 55}},
}};

// Seed tag keys, in the order of the default tag list.
const std::array<const char*, 4> SEED_TAG_KEYS{"fixed", "variable", "essential", "discretionary"};

// The ISO date of a day of a month, the day clamped to the month's length.
std::string seed_date(std::int64_t year, std::int64_t month, std::int64_t day) {
  const int y = static_cast<int>(year);
  const auto m = static_cast<unsigned>(month);
  // Day 29, used for savings, becomes 28 in February of a common year, where the date would
  // otherwise not exist.
  const auto d = std::min(static_cast<unsigned>(day), core::days_in_month(y, m));
  return core::format_iso_date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

// Besides the keys of seed categories there are keys for the two accounts, the transfer, and
// "food_a" and "food_b", which describe the food and cleaning rows.
struct DemoText {
  const char* key;
  const char* es;
  const char* en;
};

const std::array<DemoText, 30> DEMO_TEXTS{{
    {"main_account", "Cuenta principal", "Main account"},
    {"reserve_account", "Cuenta reserva", "Reserve account"},
    {"salary", "Salario mensual", "Monthly salary"},
    {"freelance", "Proyecto freelance", "Freelance project"},
    {"bonus", "Bonificación del periodo", "Periodic bonus"},
    {"item_sales", "Venta puntual de artículos", "One-off item sale"},
    {"rent_income", "Cobro de alquiler", "Rent collection"},
    {"interest_income", "Intereses abonados", "Interest earned"},
    {"housing", "Pago de vivienda", "Housing payment"},
    {"home_maintenance", "Mantenimiento del hogar", "Home maintenance"},
    {"utilities", "Servicios básicos del hogar", "Home utilities"},
    {"telecom", "Internet y telefonía", "Internet and phone"},
    {"food_a", "Supermercado quincenal", "Grocery run"},
    {"food_b", "Compra de higiene y limpieza", "Cleaning and hygiene supplies"},
    {"transport", "Combustible y peajes", "Fuel and tolls"},
    {"public_transport", "Transporte público del mes", "Public transport commute"},
    {"health", "Farmacia y consultas", "Pharmacy and consultations"},
    {"health_insurance", "Seguro médico", "Health insurance"},
    {"tuition", "Pago de estudios", "Education payment"},
    {"books", "Material educativo", "Learning materials"},
    {"life_insurance", "Seguro de vida", "Life insurance"},
    {"property_insurance", "Seguro del vehículo u hogar", "Vehicle or home insurance"},
    {"credit_cards", "Pago de tarjeta de crédito", "Credit card payment"},
    {"personal_loans", "Abono a préstamo personal", "Personal loan payment"},
    {"savings", "Aporte a ahorro", "Savings contribution"},
    {"emergency_fund", "Aporte al fondo de emergencia", "Emergency fund contribution"},
    {"retirement", "Aporte a retiro e inversiones", "Retirement and investing contribution"},
    {"subscriptions", "Suscripciones del mes", "Monthly subscriptions"},
    {"restaurants", "Restaurantes y salidas", "Restaurants and outings"},
    {"transfer", "Transferencia a reserva", "Transfer to reserve"},
}};

struct DemoSeedCatalog {
  std::string main_account;
  std::string reserve_account;
  std::map<std::string, std::string> descriptions;
};

// Expects a normalized language: only an exact "es" picks Spanish. The account names come from the
// same texts as the descriptions, and `at` throws if either key is taken out of the table.
DemoSeedCatalog build_demo_seed_catalog(const std::string& language) {
  const bool es = language == "es";
  DemoSeedCatalog catalog;
  for (const DemoText& text : DEMO_TEXTS)
    catalog.descriptions.emplace(text.key, es ? text.es : text.en);
  catalog.main_account = catalog.descriptions.at("main_account");
  catalog.reserve_account = catalog.descriptions.at("reserve_account");
  return catalog;
}

// Returns a row for each seed category or throws, so the later `at` lookups by seed key cannot
// miss. Missing names are collected first, so that one error lists them all.
std::map<std::string, CategoryRecord> resolve_seed_categories(DatabaseBackend& db,
                                                              const std::string& language) {
  std::map<std::string, CategoryRecord> rows;
  std::vector<std::string> missing;
  for (const SeedCategory& seed : SEED_CATEGORIES) {
    const std::string name = default_category_name(seed.catalog_key, language);
    auto row = db.categories.get_category_by_name(name, std::string(seed.type));
    if (row)
      rows.emplace(seed.key, *row);
    else
      missing.push_back(name);
  }
  if (!missing.empty()) {
    std::string joined;
    for (const std::string& name : missing)
      joined += (joined.empty() ? "" : ", ") + name;
    throw ValueError(
        "Seed requires the default category catalog for the database language. Missing: " + joined);
  }
  return rows;
}

// Pairs keys with the default tag list by position, so a reordering of that list must be matched
// in `SEED_TAG_KEYS`. A tag that is not stored is left out without an error, and its links are
// skipped later.
std::map<std::string, std::int64_t> resolve_seed_tags(DatabaseBackend& db,
                                                      const std::string& language) {
  std::map<std::string, std::int64_t> rows;
  const std::vector<DefaultTagSeedRow> tags = default_tag_seed_rows(language);
  for (std::size_t i = 0; i < SEED_TAG_KEYS.size() && i < tags.size(); ++i) {
    if (auto tag = db.tags.get_tag_by_name(tags[i].name))
      rows.emplace(SEED_TAG_KEYS[i], tag->id);
  }
  return rows;
}

// Returns the default account's id, then the reserve's. An existing default is used whatever its
// name; the catalog's main name matters only when there is none. The reserve is found by its
// localized name, so a run in the other language looks for a different account.
std::pair<std::int64_t, std::int64_t> ensure_seed_accounts(DatabaseBackend& db,
                                                           const DemoSeedCatalog& catalog) {
  std::int64_t default_id = 0;
  if (auto current = db.accounts.get_default_account()) {
    default_id = current->id;
  } else {
    default_id = db.accounts.get_or_create_account(catalog.main_account).id;
    db.accounts.set_default_account(default_id);
  }
  std::int64_t reserve_id = 0;
  if (auto reserve = db.accounts.get_account_by_name(catalog.reserve_account)) {
    reserve_id = reserve->id;
  } else {
    reserve_id = db.accounts
                     .add_account({.name = catalog.reserve_account,
                                   .account_type = "bank",
                                   .opening_balance = 0,
                                   .currency = db.settings.get_default_currency()})
                     .id;
  }
  return {default_id, reserve_id};
}

// The goal takes the category's name, which is also how an earlier one is recognized and left as
// it is. For 2025 the emergency fund aims at 2500.00 by 2026-12-31 and retirement at 6000.00 by
// 2028-12-31.
void ensure_seed_goals(DatabaseBackend& db, std::int64_t year,
                       const std::map<std::string, CategoryRecord>& categories) {
  struct Goal {
    const char* key;
    std::int64_t target_cents;
    std::int64_t years_ahead;
  };
  for (const Goal& goal : {Goal{"emergency_fund", 250000, 1}, Goal{"retirement", 600000, 3}}) {
    const std::string& name = categories.at(goal.key).name;
    if (db.savings_goals.get_savings_goal_by_name(name))
      continue;
    db.savings_goals.add_savings_goal({.name = name,
                                       .target_amount = core::Money::from_cents(goal.target_cents),
                                       .target_date = seed_date(year + goal.years_ahead, 12, 31),
                                       .currency = db.settings.get_default_currency(),
                                       .category_name = name});
  }
}

// Marks the transactions and transfers of a seeded year. `reset_seed_artifacts` finds them by this
// exact text, so a changed format would leave earlier rows in place and the next run would add a
// second set.
std::string seed_note(std::int64_t year) {
  return "kelvo_cli_seed:" + std::to_string(year);
}
std::string seed_budget_code(std::int64_t year) {
  return "kelvo_cli_seed_" + std::to_string(year);
}

// Clears one year only; other seeded years carry another note and budget code. Any transaction
// with this exact note goes, even one whose other fields were edited since. Accounts and goals are
// kept.
void reset_seed_artifacts(DatabaseBackend& db, std::int64_t year) {
  std::vector<std::int64_t> ids;
  {
    // The ids are read in full and the statement is closed before the first delete, so no cursor
    // is open on the table while its rows go.
    Statement stmt = db.require_connection().prepare(
        "SELECT id FROM transactions WHERE note = ? ORDER BY id DESC");
    stmt.bind_all({Value(seed_note(year))});
    while (stmt.step())
      ids.push_back(stmt.int64(0));
  }
  for (std::int64_t id : ids)
    db.transactions.delete_transaction(id);
  if (auto budget = db.budgets.get_budget_by_code(seed_budget_code(year)))
    db.budgets.delete_budget(budget->id);
}

bool in(std::int64_t m, std::initializer_list<std::int64_t> months) {
  return std::find(months.begin(), months.end(), m) != months.end();
}

// One transaction of a month: key, day, amount in cents, tag keys.
struct MonthRow {
  // The category's seed key. `description_key` is separate because the food and cleaning rows take
  // their text from another key.
  const char* key;
  const char* description_key;
  std::int64_t day;
  std::int64_t cents;
  std::vector<const char*> tags;
};

// The rows of month `m` in creation order, after every adjustment and with
// the rows that do not apply that month left out. The transfer is separate.
std::vector<MonthRow> month_rows(std::int64_t m, const std::map<std::string, Months>& plan) {
  // The two sets do not overlap, so at most one adjustment applies in a month. In February income
  // comes to 1621.00 and spending to 2302.38, before any transfer.
  const bool deficit = in(m, {2, 8, 11});
  const bool surplus = in(m, {3, 6, 12});
  // Months count from 1 and the plan from 0, so March reads index 2. An unknown key throws.
  const auto p = [&](const char* key) { return plan.at(key)[static_cast<std::size_t>(m - 1)]; };
  const auto units = [](std::int64_t v) { return v * 100; };
  std::vector<MonthRow> rows;
  const auto add = [&](const char* key, std::int64_t day, std::int64_t amount,
                       std::vector<const char*> tags, const char* description = nullptr) {
    rows.push_back({key, description ? description : key, day, amount, std::move(tags)});
  };
  const std::vector<const char*> fe{"fixed", "essential"};
  const std::vector<const char*> ve{"variable", "essential"};
  const std::vector<const char*> vd{"variable", "discretionary"};

  // Follows its own formula instead of the plan's flat 1850: February gives 1810 + 24 - 380 =
  // 1454, March 1810 + 36 + 120 = 1966.
  std::int64_t a = 1810 + 12 * m;
  if (deficit)
    a -= 380;
  if (surplus)
    a += 120;
  add("salary", 2, units(a), {"fixed"});

  // Odd months fall 20 below plan and even ones rise 35 above: February gives 240 + 35 - 120 =
  // 155. With the present plan the lowest deficit month is November at 70, so the floor of 40 only
  // matters if the plan is lowered.
  a = m % 2 == 1 ? p("freelance") - 20 : p("freelance") + 35;
  if (deficit)
    a = std::max<std::int64_t>(40, a - 120);
  if (surplus)
    a += 60;
  add("freelance", 7, units(a), {"variable"});

  // The plan is tested before the extra 25 is added; otherwise months without a bonus would get a
  // row of 25. March gives 260 + 25 = 285.
  if (p("bonus") > 0)
    add("bonus", 10, units(p("bonus") + 25), vd);
  if (p("item_sales") > 0)
    add("item_sales", 11, units(p("item_sales") + (in(m, {5, 9}) ? 10 : 0)), vd);
  if (p("rent_income") > 0)
    add("rent_income", 15, units(p("rent_income")), {"fixed"});

  // June collects both additions: 15 + 2 + 4 = 21.
  a = p("interest_income") + (in(m, {6, 12}) ? 2 : 0);
  if (surplus)
    a += 4;
  add("interest_income", 16, units(a), {"fixed"});

  add("housing", 4, units(p("housing") + (in(m, {6, 12}) ? 5 : 0)), fe);
  // April, August and December run 3 over plan, the others 2 under: 101 in April, 90 in January.
  add("utilities", 6, units(m % 4 == 0 ? p("utilities") + 3 : p("utilities") - 2), fe);

  // Here the adjusted amount decides whether there is a row. January stays at 0 and has none,
  // March gives 35 + 5 = 40, and February gets 260 although nothing was planned.
  a = p("home_maintenance") + (in(m, {3, 6, 9, 12}) ? 5 : 0);
  if (deficit)
    a += 260;
  if (a > 0)
    add("home_maintenance", 5, units(a), ve);

  add("telecom", 8, units(p("telecom")), fe);
  // 0.62 of a whole amount is exact in cents.
  add("food", 12, 62 * (in(m, {3, 7, 12}) ? p("food") + 8 : p("food") - 6), ve, "food_a");
  // Filed under the cleaning category; only the description comes from "food_b".
  add("cleaning", 19, units(p("cleaning") + (in(m, {4, 8, 12}) ? 2 : 0)), ve, "food_b");

  // Every third month runs over plan: March gives 88 + 4 = 92. February gives 82 - 3 + 55 = 134.
  a = m % 3 == 0 ? p("transport") + 4 : p("transport") - 3;
  if (deficit)
    a += 55;
  add("transport", 14, units(a), ve);

  add("public_transport", 21,
      units(m % 2 == 0 ? p("public_transport") + 3 : p("public_transport") - 1), ve);

  // Tested after the adjustments, as for home maintenance: April has no row, July gives 30 + 6 =
  // 36, and February gives 180 from a plan of 0.
  a = p("health") + (in(m, {7, 12}) ? 6 : 0);
  if (deficit)
    a += 180;
  if (a > 0)
    add("health", 22, units(a), ve);

  add("health_insurance", 23, units(p("health_insurance")), fe);
  add("tuition", 24, units(p("tuition")), fe);
  if (p("books") > 0)
    add("books", 25, units(p("books") + 4), ve);
  add("life_insurance", 20, units(p("life_insurance")), fe);
  if (p("property_insurance") > 0)
    add("property_insurance", 9, units(p("property_insurance")), fe);
  add("credit_cards", 26, units(p("credit_cards") + (in(m, {4, 9}) ? 8 : 0)), {"fixed"});
  add("personal_loans", 27, units(p("personal_loans")), {"fixed"});

  a = p("subscriptions");
  if (deficit)
    a += 10;
  add("subscriptions", 28, units(a), vd);

  // Moves against income: February gives 36 - 3 + 35 = 68, December 55 + 6 - 8 = 53. The floor of
  // 20 is not reached with the present plan, whose lowest surplus month is March at 27.
  a = in(m, {5, 8, 12}) ? p("restaurants") + 6 : p("restaurants") - 3;
  if (deficit)
    a += 35;
  if (surplus)
    a = std::max<std::int64_t>(20, a - 8);
  add("restaurants", 13, units(a), vd);

  // Moves with income: February drops to 95 - 45 = 50 and June rises to 105 + 10 + 35 = 150. The
  // floor keeps the amount positive if the plan is lowered.
  a = p("savings") + (in(m, {6, 12}) ? 10 : 0);
  if (deficit)
    a = std::max<std::int64_t>(30, a - 45);
  if (surplus)
    a += 35;
  add("savings", 29, units(a), fe);

  a = p("emergency_fund");
  if (surplus)
    a += 25;
  add("emergency_fund", 18, units(a), fe);

  // February gives 45 - 20 = 25, June 55 + 5 + 20 = 80.
  a = p("retirement") + (in(m, {6, 12}) ? 5 : 0);
  if (deficit)
    a = std::max<std::int64_t>(15, a - 20);
  if (surplus)
    a += 20;
  add("retirement", 17, units(a), fe);

  // A row of its own on top of the one above, with the month in its amount: 30 in May, 33 in
  // August, 37 in December.
  if (in(m, {5, 8, 12}))
    add("health", 7, units(25 + m), ve);
  // Second rows for categories already raised above. February thus has 260 + 185 = 445 of home
  // maintenance and 180 + 95 = 275 of health, both against a plan of 0.
  if (deficit) {
    add("home_maintenance", 3, units(185), ve);
    add("health", 11, units(95), ve);
  }
  return rows;
}

// Only the year of the date matters: "2025-06-15" seeds January to December 2025, including months
// after that day. Without a date, the local today decides.
std::int64_t seed_year(const std::optional<std::string>& reference_date) {
  const std::string text = reference_date ? *reference_date : core::local_today_text();
  const auto date = core::parse_calendar_date(text);
  if (!date)
    throw ValueError("Invalid reference date: " + text);
  return static_cast<int>(date->year());
}

}  // namespace

std::string normalize_demo_seed_language(const std::optional<std::string>& language) {
  if (!language)
    return "en";
  const std::string lowered = core::lower(core::strip(*language));
  return lowered == "es" ? "es" : "en";
}

DemoSeedResult seed_demo_data(DatabaseBackend& db,
                              const std::optional<std::string>& reference_date) {
  // Worked out before the atomic block, so a bad date throws before the database is touched.
  const std::int64_t year = seed_year(reference_date);
  return db.atomic([&] {
    const std::string language = normalize_demo_seed_language(db.settings.get_setting("language"));
    // Has to come before the lookups below, which need the default categories and tags to be
    // stored.
    seed_initial_data(db, {.language = language, .update_existing_category_metadata = false});

    const DemoSeedCatalog catalog = build_demo_seed_catalog(language);
    const auto categories = resolve_seed_categories(db, language);
    const auto tags = resolve_seed_tags(db, language);
    const auto [default_id, reserve_id] = ensure_seed_accounts(db, catalog);
    ensure_seed_goals(db, year, categories);
    // Must run before the budget and transactions are written: they carry the same code and note,
    // so a later reset would delete the new rows.
    reset_seed_artifacts(db, year);

    const std::string note = seed_note(year);
    const std::string code = seed_budget_code(year);
    const std::int64_t budget_id =
        db.budgets.create_budget(code, year, db.settings.get_default_currency()).id;

    // The same plan by key, which `month_rows` needs; the array keeps the order for the budget
    // lines.
    std::map<std::string, Months> plan;
    for (const SeedCategory& seed : SEED_CATEGORIES)
      plan.emplace(seed.key, seed.plan);
    for (std::int64_t m = 1; m <= 12; ++m) {
      // Writes 27 x 12 = 324 amounts, zeros included. They are the unadjusted plan in cents: 1850
      // for salary is stored as 185000.
      for (const SeedCategory& seed : SEED_CATEGORIES) {
        db.budgets.upsert_budget_amount(
            budget_id, categories.at(seed.key).id, year, m,
            core::Money::from_cents(100 * seed.plan[static_cast<std::size_t>(m - 1)]));
      }
    }

    DemoSeedResult result{
        .year = year, .budget_code = code, .budget_id = budget_id, .language = language};
    for (std::int64_t m = 1; m <= 12; ++m) {
      for (const MonthRow& row : month_rows(m, plan)) {
        // Type and name come from the stored category, so the transaction matches the row that was
        // resolved.
        const CategoryRecord& category = categories.at(row.key);
        const auto created = db.transactions.add_transaction(
            {.account_id = default_id,
             .tx_type = category.type,
             .amount = core::Money::from_cents(row.cents),
             .description = catalog.descriptions.at(row.description_key),
             .category = category.name,
             .tx_date = seed_date(year, m, row.day),
             .note = note});
        ++result.transactions_created;
        for (const char* tag : row.tags) {
          auto found = tags.find(tag);
          // The tag was not found in `resolve_seed_tags`; the transaction stays without it and the
          // link is not counted.
          if (found == tags.end())
            continue;
          db.tags.add_transaction_tag(created.id, found->second);
          ++result.tag_links_created;
        }
      }
      // Moves 125.00 to the reserve at the end of each quarter. It bears the same note as the
      // other rows, so that a rerun finds it too, and counts as two transactions, which makes
      // eight over the year.
      if (in(m, {3, 6, 9, 12})) {
        db.transactions.transfer_between_accounts(
            {.from_account_id = default_id,
             .to_account_id = reserve_id,
             .amount = core::Money::from_cents(12500),
             .note = note,
             .tx_date = seed_date(year, m, 30),
             .description = catalog.descriptions.at("transfer")});
        result.transactions_created += 2;
      }
    }
    return result;
  });
}

}  // namespace kelvo::db
