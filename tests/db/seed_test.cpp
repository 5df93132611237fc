/*
 * Seeds a real database file through seed_initial_data and compares what lands in it with default
 * rows written out by hand below. The parameterised tests seed once per language and check
 * categories, tags and goal row by row; the later tests alter rows with raw SQL, seed again and
 * look at what was repaired, kept or left alone. The account tests rely on the "General" account
 * that connecting already creates, so the table-driven ones start each case with fresh_database().
 * The tests share state only through the fixture's db, which sql() and count() read directly.
 */
#include "kelvo/db/seed.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "support/database_fixture.hpp"
#include "support/expect_error.hpp"

namespace kelvo::db {
namespace {

// The default category tree as the product defines it: both names, type,
// colour, the icon's code points, the savings flag and the 1-based row of
// the parent (0 for a top-level row).
struct ExpectedCategory {
  const char* name_es;
  const char* name_en;
  const char* type;
  const char* color;
  // Written as UTF-32 escapes so that invisible code points, such as the variation selector U+FE0F
  // or the joiner U+200D, can be seen and compared exactly.
  const char32_t* icon;
  bool is_savings;
  // Counts positions in EXPECTED, not database ids. The tests subtract 1 to get an index: 26 leads
  // to EXPECTED[25], which is "Transport".
  int parent_row;
};

// Order matters twice: the tests match entry i with the i-th category by id, and parent_row counts
// entries from the top. Rows 1-8 are the top-level income categories and 9-22 their subcategories;
// rows 23-38 are the top-level expense categories and 39-76 theirs. A row inserted in the middle
// shifts those after it, so the parent_row values that point past it must change as well.
constexpr ExpectedCategory EXPECTED[] = {
    {"Salario y Remuneración", "Salary and Compensation", "income", "#4EC9B0", U"\U0001F4BC", false,
     0},
    {"Servicios y Ventas", "Services and Sales", "income", "#6A9FB5", U"\U0001F9FE", false, 0},
    {"Rentas e Intereses", "Rent and Interest", "income", "#C586C0", U"\U0001F3E6", false, 0},
    {"Otros Ingresos Activos", "Other Active Income", "income", "#9CDCFE", U"\U000023F1\U0000FE0F",
     false, 0},
    {"Ingresos de Negocio", "Business Income", "income", "#DCDCAA", U"\U0001F3E2", false, 0},
    {"Ingresos Pasivos", "Passive Income", "income", "#B5CEA8", U"\U0001F4CA", false, 0},
    {"Transferencias y Regalos Recibidos", "Transfers and Gifts Received", "income", "#D7BA7D",
     U"\U0001F4E5", false, 0},
    {"Otros Ingresos", "Other Income", "income", "#8B949E", U"\U0001F4A1", false, 0},
    {"Sueldo Neto (Nómina)", "Net Salary (Payroll)", "income", "#3FB950", U"\U0001F4B0", false, 1},
    {"Bonos y Comisiones", "Bonuses and Commissions", "income", "#D7BA7D", U"\U0001F381", false, 1},
    {"Horas Extra y Propinas", "Overtime and Tips", "income", "#4FC1FF", U"\U000023F0", false, 4},
    {"Honorarios Freelance", "Freelance Fees", "income", "#9CDCFE",
     U"\U0001F9D1\U0000200D\U0001F4BB", false, 2},
    {"Venta de Artículos", "Item Sales", "income", "#B5CEA8", U"\U0001F6CD\U0000FE0F", false, 2},
    {"Alquileres Cobrados", "Rent Collected", "income", "#CE9178", U"\U0001F3E0", false, 3},
    {"Intereses de Inversiones", "Investment Interest", "income", "#D19A66", U"\U0001F4C8", false,
     3},
    {"Ventas del Negocio", "Business Revenue", "income", "#E5C07B", U"\U0001F6D2", false, 5},
    {"Dividendos de Negocio", "Business Dividends", "income", "#C678DD", U"\U0001F4B9", false, 5},
    {"Regalías y Afiliados", "Royalties and Affiliates", "income", "#4FA3D1",
     U"\U000000A9\U0000FE0F", false, 6},
    {"Reembolsos", "Reimbursements", "income", "#86A9FF", U"\U000021A9\U0000FE0F", false, 7},
    {"Regalos y Donaciones Recibidos", "Gifts and Donations Received", "income", "#F0A45D",
     U"\U0001F380", false, 7},
    {"Venta de Activos y Bienes", "Asset and Property Sales", "income", "#8EC07C",
     U"\U0001F3F7\U0000FE0F", false, 8},
    {"Premios y Loterías", "Prizes and Lottery", "income", "#FF6B6B", U"\U0001F3C6", false, 8},
    {"Vivienda", "Housing", "expense", "#F48771", U"\U0001F3E0", false, 0},
    {"Servicios Básicos", "Utilities", "expense", "#C586C0", U"\U0001F4A1", false, 0},
    {"Alimentación", "Food", "expense", "#F14C4C", U"\U0001F37D\U0000FE0F", false, 0},
    {"Transporte", "Transport", "expense", "#C74E39", U"\U0001F68C", false, 0},
    {"Salud", "Health", "expense", "#CE9178", U"\U0001F3E5", false, 0},
    {"Estudio", "Education", "expense", "#DCDCAA", U"\U0001F393", false, 0},
    {"Seguros", "Insurance", "expense", "#D19A66", U"\U0001F6E1\U0000FE0F", false, 0},
    {"Amortización de Deuda", "Debt Repayment", "expense", "#FF6B6B", U"\U0001F4B3", false, 0},
    {"Ahorro", "Savings", "expense", "#3FB950", U"\U0001F437", true, 0},
    {"Entretenimiento", "Entertainment", "expense", "#569CD6", U"\U0001F389", false, 0},
    {"Compras Personales", "Personal Shopping", "expense", "#F0A45D", U"\U0001F6CD\U0000FE0F",
     false, 0},
    {"Familia y Social", "Family and Social", "expense", "#D7BA7D",
     U"\U0001F468\U0000200D\U0001F469\U0000200D\U0001F467", false, 0},
    {"Mascotas", "Pets", "expense", "#8EC07C", U"\U0001F43E", false, 0},
    {"Gastos de Negocio", "Business Expenses", "expense", "#4EC9B0", U"\U0001F3E2", false, 0},
    {"Donaciones y Caridad", "Donations and Charity", "expense", "#C586C0", U"\U00002764\U0000FE0F",
     false, 0},
    {"Gastos Varios", "Miscellaneous", "expense", "#8B949E", U"\U0001F4E6", false, 0},
    {"Alquiler o Hipoteca", "Rent or Mortgage", "expense", "#E06C75", U"\U0001F3D8\U0000FE0F",
     false, 23},
    {"Mantenimiento y Reparaciones", "Maintenance and Repairs", "expense", "#D16969", U"\U0001F9F0",
     false, 23},
    {"Electricidad, Gas y Agua", "Electricity, Gas and Water", "expense", "#4FC1FF", U"\U0001F4A7",
     false, 24},
    {"Internet y Telefonía", "Internet and Phone", "expense", "#569CD6", U"\U0001F4F6", false, 24},
    {"Supermercado y Despensa", "Groceries and Pantry", "expense", "#DCDCAA", U"\U0001F6D2", false,
     25},
    {"Artículos de Higiene y Limpieza", "Hygiene and Cleaning Supplies", "expense", "#8B949E",
     U"\U0001F9F4", false, 25},
    {"Restaurantes y Salidas", "Restaurants and Outings", "expense", "#B146C2", U"\U0001F354",
     false, 25},
    {"Combustible y Peajes", "Fuel and Tolls", "expense", "#FF6B6B", U"\U000026FD", false, 26},
    {"Bus, Metro o Taxi", "Bus, Metro or Taxi", "expense", "#9CDCFE", U"\U0001F695", false, 26},
    {"Mantenimiento del Vehículo", "Vehicle Maintenance", "expense", "#C74E39", U"\U0001F527",
     false, 26},
    {"Seguro Médico", "Health Insurance", "expense", "#D7BA7D", U"\U0001FA7A", false, 27},
    {"Farmacia y Consultas", "Pharmacy and Consultations", "expense", "#B5CEA8", U"\U0001F48A",
     false, 27},
    {"Exámenes y Laboratorio", "Medical Exams and Lab", "expense", "#CE9178", U"\U0001F52C", false,
     27},
    {"Matrículas y Mensualidades", "Tuition and Monthly Fees", "expense", "#E5C07B", U"\U0001F3EB",
     false, 28},
    {"Libros y Cursos", "Books and Courses", "expense", "#86A9FF", U"\U0001F4DA", false, 28},
    {"Seguro de Vida", "Life Insurance", "expense", "#F0A45D", U"\U00002764\U0000FE0F", false, 29},
    {"Seguro de Vehículo/Hogar", "Vehicle/Home Insurance", "expense", "#8EC07C", U"\U0001F697",
     false, 29},
    {"Tarjetas de Crédito", "Credit Cards", "expense", "#E06C75", U"\U0001F4B3", false, 30},
    {"Préstamos Personales", "Personal Loans", "expense", "#C678DD", U"\U0001F9FE", false, 30},
    {"Impuestos y Honorarios Profesionales", "Taxes and Professional Fees", "expense", "#D16969",
     U"\U0001F4CB", false, 30},
    {"Fondo de Emergencia", "Emergency Fund", "expense", "#2EA043", U"\U0001F198", true, 31},
    {"Plan de Retiro o Inversiones", "Retirement or Investments Plan", "expense", "#1F8B4C",
     U"\U0001F4C8", true, 31},
    {"Ahorro para Inversión", "Investment Savings", "expense", "#3FB950", U"\U0001F4B9", true, 31},
    {"Metas de Ahorro Específicas", "Specific Savings Goals", "expense", "#2EA043", U"\U0001F3AF",
     true, 31},
    {"Suscripciones y Ocio", "Subscriptions and Leisure", "expense", "#4FA3D1", U"\U0001F3AE",
     false, 32},
    {"Viajes y Vacaciones", "Travel and Vacations", "expense", "#569CD6", U"\U00002708\U0000FE0F",
     false, 32},
    {"Cine y Eventos", "Cinema and Events", "expense", "#C678DD", U"\U0001F3AC", false, 32},
    {"Pasatiempos y Juegos", "Hobbies and Games", "expense", "#9CDCFE", U"\U0001F3B2", false, 32},
    {"Ropa y Calzado", "Clothing and Footwear", "expense", "#F0A45D", U"\U0001F457", false, 33},
    {"Electrónica y Accesorios", "Electronics and Accessories", "expense", "#4EC9B0", U"\U0001F4F1",
     false, 33},
    {"Muebles y Artículos del Hogar", "Furniture and Home Goods", "expense", "#D19A66",
     U"\U0001F6CB\U0000FE0F", false, 33},
    {"Apoyo Familiar y Cuidado de Hijos", "Childcare and Family Support", "expense", "#D7BA7D",
     U"\U0001F476", false, 34},
    {"Regalos y Eventos Sociales", "Gifts and Social Events", "expense", "#F48771", U"\U0001F381",
     false, 34},
    {"Comida y Accesorios para Mascotas", "Pet Food and Supplies", "expense", "#8EC07C",
     U"\U0001F436", false, 35},
    {"Veterinario", "Veterinarian", "expense", "#B5CEA8", U"\U0001F3E5", false, 35},
    {"Operaciones del Negocio", "Business Operations", "expense", "#4EC9B0",
     U"\U00002699\U0000FE0F", false, 36},
    {"Donativos y Diezmos", "Charitable Giving", "expense", "#C586C0", U"\U0001F64F", false, 37},
    {"Multas y Sanciones", "Fines and Penalties", "expense", "#FF6B6B", U"\U000026A0\U0000FE0F",
     false, 38},
};

// Tags are flat, so there is no type or parent to expect. The order of the entries still counts,
// because the language test compares it with the order of the tag ids.
struct ExpectedTag {
  const char* name_es;
  const char* name_en;
  const char* color;
  const char32_t* icon;
};

constexpr ExpectedTag EXPECTED_TAGS[] = {
    {"Fijo", "Fixed", "#4EC9B0", U"\U0001F4CC"},
    {"Variable", "Variable", "#6A9FB5", U"\U0001F4CA"},
    {"Necesario", "Essential", "#D7BA7D", U"\U00002705"},
    {"Discrecional", "Discretionary", "#C586C0", U"\U0001F3AF"},
};

// The expected icons are UTF-32 while the records hold UTF-8 text, so each one passes through here
// before it is compared. A joined emoji such as U+1F9D1 U+200D U+1F4BB becomes 4 + 3 + 4 = 11
// bytes.
std::string utf8(const char32_t* text) {
  return core::utf8_encode(text);
}

class SeedTest : public test::DatabaseTest {
 protected:
  // Every row of the tables the seed writes, as text, for before/after checks.
  std::vector<std::string> snapshot() {
    std::vector<std::string> out;
    // For categories and tags the columns include updated_at and sync_version, so a second run
    // that rewrites a row with equal values but bumps either one still shows up as a change. The
    // settings query leaves out master_data_updated_at, so that time may move between two
    // snapshots without making them differ.
    for (const char* query :
         {"SELECT id, name, type, color, icon, is_savings, parent_id, global_id, updated_at, "
          "sync_version FROM categories",
          "SELECT id, name, color, icon, global_id, updated_at, sync_version FROM tags",
          "SELECT id, name, target_amount_cents, current_amount_cents, currency, category_id, "
          "target_date FROM savings_goals",
          "SELECT id, name, balance_cents, account_type, currency, is_default, global_id, "
          "updated_at FROM accounts",
          "SELECT key, value FROM settings WHERE key <> 'master_data_updated_at'"}) {
      // Sorting by the first column, the id or the settings key, makes two snapshots comparable as
      // plain vectors; without it SQLite promises no row order.
      Statement stmt = sql().prepare(std::string(query) + " ORDER BY 1");
      while (stmt.step()) {
        std::string row;
        for (int i = 0; i < stmt.column_count(); ++i)
          row += stmt.value(i).to_text() + "|";
        out.push_back(row);
      }
    }
    return out;
  }

  // Starts over on a new file at the same path.
  void fresh_database() {
    // The connection is closed before its file is deleted, and the static guard is cleared before
    // connecting again. The path is still available after close(), so connect() builds a new file
    // in the same place. Ids and records read before this call mean nothing afterwards.
    db.close();
    db::DatabaseRuntime::reset_active_database_guard_for_tests();
    std::filesystem::remove(db.path());
    db.connect();
  }

  // A missing category records a failure but does not stop the test, since a fatal gtest assertion
  // cannot be used in a function that returns a value. The empty record handed back keeps the
  // caller from reading an empty optional.
  CategoryRecord category(const std::string& name) {
    auto found = db.category.find_by_name(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found.value_or(CategoryRecord{});
  }
};

// ------------------------------------------------------------- tree per language

struct LanguageCase {
  // Becomes part of the test's name, where gtest accepts no spaces; that is why the " ES " case
  // needs a label of its own.
  const char* label;
  const char* language;
  // The expected outcome, not an input: true when the language text should select the Spanish
  // names, false when it should end up as English.
  bool spanish;
};

std::string language_case_name(const ::testing::TestParamInfo<LanguageCase>& param) {
  return param.param.label;
}
// gtest finds this by argument-dependent lookup when it prints a parameter. The quotes make the
// padding in ' ES ' visible in the output.
void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << '\'' << c.language << '\'';
}

class SeedLanguageTest : public SeedTest, public ::testing::WithParamInterface<LanguageCase> {};

// Checks one seed from several sides: the stored rows, the rows that default_category_seed_rows()
// builds without a database, the tags, the goal and the untouched account. The expected names
// depend only on the spanish flag, so "pt" has to give exactly the English result.
TEST_P(SeedLanguageTest, FreshSeedCreatesTheDefaultTreeTagsAndGoal) {
  const bool es = GetParam().spanish;
  const auto name_of = [&](const ExpectedCategory& e) {
    return std::string(es ? e.name_es : e.name_en);
  };
  // Set before seeding because the default goal takes its currency from this setting. The
  // lower-case "nio" has to come out as "NIO" in the goal checked further down.
  db.setting.set("default_currency", "nio");
  db.setting.seed_initial_data({.language = GetParam().language});
  // The stored language is the normalised one, not the text passed in: " ES " is saved as "es" and
  // "pt" as "en".
  EXPECT_EQ(db.setting.get("language"), es ? "es" : "en");

  // The 76 rows in order, then the savings-goals group made for the goal.
  constexpr std::size_t rows = std::size(EXPECTED);
  ASSERT_EQ(rows, 76u);
  // Fatal on purpose, because the loop below indexes ids up to 75 and would run past the end if
  // rows were missing.
  ASSERT_EQ(count("SELECT COUNT(*) FROM categories"), 77);
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE type = 'income'"), 22);
  // The 16 top-level and 38 nested expense rows make 54; the savings-goals group is an expense
  // category too and brings the count to 55. The income side has 8 + 14 = 22.
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE type = 'expense'"), 55);
  // Ordering by id gives creation order, which is what lets entry i of EXPECTED be paired with
  // ids[i]. The test never assumes that ids start at 1 or have no gaps.
  Statement stmt = sql().prepare("SELECT id, name FROM categories ORDER BY id");
  std::vector<std::int64_t> ids;
  std::vector<std::string> names;
  while (stmt.step()) {
    ids.push_back(stmt.int64(0));
    names.push_back(stmt.text(1));
  }
  const std::string savings_name = es ? "Ahorro" : "Savings";
  const std::string group_name = es ? "Metas de ahorro" : "Savings Goals";
  EXPECT_EQ(names.back(), group_name);
  // The group comes last because it is created only after the tree, when the goal needs a place
  // for its category.
  const std::int64_t group = ids.back();
  for (std::size_t i = 0; i < rows; ++i) {
    const ExpectedCategory& e = EXPECTED[i];
    SCOPED_TRACE(name_of(e));
    // Read through the facade rather than from the raw query above, so the mapping from columns to
    // CategoryRecord is tested along with the seed.
    const auto row = db.category.get(ids[i]);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->name, name_of(e));
    EXPECT_EQ(row->type, e.type);
    EXPECT_EQ(row->color, e.color);
    EXPECT_EQ(row->icon, utf8(e.icon));
    EXPECT_EQ(row->is_savings, e.is_savings ? 1 : 0);
    if (e.parent_row == 0) {
      // The default savings category now sits under the group, for its goal.
      EXPECT_EQ(row->parent_id,
                row->name == savings_name ? std::optional<std::int64_t>(group) : std::nullopt);
    } else {
      // For "Fuel and Tolls", parent_row 26 becomes ids[25], the id stored for "Transport".
      EXPECT_EQ(row->parent_id, ids[static_cast<std::size_t>(e.parent_row - 1)]);
    }
  }

  // The same table from the row builder, without a database.
  const std::vector<DefaultCategorySeedRow> seed_rows =
      default_category_seed_rows(GetParam().language);
  // The builder names parents by text, because no ids exist yet, and the savings category has no
  // parent here, since the move under the group happens only in the database. It gets the raw
  // parameter, so it must cope with " ES " and "pt" by itself.
  ASSERT_EQ(seed_rows.size(), rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const ExpectedCategory& e = EXPECTED[i];
    const std::optional<std::string> parent =
        e.parent_row == 0 ? std::nullopt
                          : std::optional<std::string>(
                                name_of(EXPECTED[static_cast<std::size_t>(e.parent_row - 1)]));
    EXPECT_EQ(seed_rows[i], (DefaultCategorySeedRow{name_of(e), e.type, e.color, e.is_savings,
                                                    utf8(e.icon), parent}));
  }

  // Created in table order, listed by name.
  std::vector<std::string> expected_tags;
  // Each tag is looked up by its name in the seeded language, while expected_tags collects the
  // names in table order for the comparison with creation order below.
  for (const ExpectedTag& t : EXPECTED_TAGS) {
    const auto tag = db.tag.find_by_name(es ? t.name_es : t.name_en);
    ASSERT_TRUE(tag.has_value()) << t.name_en;
    EXPECT_EQ(tag->color, t.color);
    EXPECT_EQ(tag->icon, utf8(t.icon));
    expected_tags.push_back(es ? t.name_es : t.name_en);
  }
  std::vector<std::string> created_order;
  Statement tags = sql().prepare("SELECT name FROM tags ORDER BY id");
  while (tags.step())
    created_order.push_back(tags.text(0));
  EXPECT_EQ(created_order, expected_tags);

  const std::vector<GoalRecord> goals = db.savings_goal.list();
  // Fatal, because the lines below read goals[0]. The goal shares its name with the savings
  // category it is linked to, so both are compared with savings_name.
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].name, savings_name);
  EXPECT_EQ(goals[0].target_amount.to_string(), "1000.00");
  EXPECT_EQ(goals[0].currency, "NIO");
  EXPECT_FALSE(goals[0].target_date.has_value());
  EXPECT_EQ(goals[0].category_name, savings_name);
  EXPECT_EQ(goals[0].category_is_savings, 1);

  // No accounts were asked for: the connect-time account is as it was.
  ASSERT_EQ(db.account.list().size(), 1u);
  EXPECT_EQ(db.account.list()[0].name, "General");
}

// The seeded tree, with its savings category moved under the goals group
// with its subcategories, and a goal of the person's: the program's own
// backup of it restores whole.
TEST_P(SeedLanguageTest, TheBackupOfASeededBookRestores) {
  // The group adds a third level to the tree, for example "Emergency Fund" under "Savings" under
  // "Savings Goals" in English. A restore that accepted only two levels would fail here or return
  // warnings.
  db.setting.seed_initial_data({.language = GetParam().language});
  db.savings_goal.create({.name = "Trip", .target_amount = "500"});
  // Makes sure the premise holds: at least one category must have a grandparent. Without this
  // check the test could pass on a flat tree and prove nothing about depth.
  ASSERT_GT(count("SELECT COUNT(*) FROM categories c JOIN categories p ON p.id = c.parent_id "
                  "WHERE p.parent_id IS NOT NULL"),
            0);
  // Counted after the extra goal is created, so whatever categories that step may add are part of
  // what the restore has to bring back.
  const std::int64_t categories = count("SELECT COUNT(*) FROM categories");
  const std::filesystem::path saved = dir / "saved.db";
  db.backup.create(saved);
  const db::RestoreResult result = db.backup.restore(saved);
  EXPECT_EQ(result.warnings, std::vector<CatalogWords>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), categories);
}

// Besides the two supported languages, " ES " shows that case and surrounding spaces are ignored,
// and "pt" shows that an unsupported language falls back to English.
INSTANTIATE_TEST_SUITE_P(Languages, SeedLanguageTest,
                         ::testing::Values(LanguageCase{"es", "es", true},
                                           LanguageCase{"en", "en", false},
                                           LanguageCase{"padded_ES", " ES ", true},
                                           LanguageCase{"pt", "pt", false}),
                         language_case_name);

// Two separate fallbacks are covered: a known key in an unsupported language gives the English
// name, and an unknown key comes back unchanged instead of failing. The tag builder follows the
// same language rule, so its third row for "fr" is "Essential".
TEST_F(SeedTest, CategoryNamesByKeyFallBackToEnglishThenTheKey) {
  EXPECT_EQ(default_category_name("net_salary", "es"), "Sueldo Neto (Nómina)");
  EXPECT_EQ(default_category_name("net_salary", "pt"), "Net Salary (Payroll)");
  EXPECT_EQ(default_category_name("no_such_key", "es"), "no_such_key");
  EXPECT_EQ(default_tag_seed_rows("fr")[2],
            (DefaultTagSeedRow{"Essential", "#D7BA7D", utf8(U"\U00002705")}));
}

// ------------------------------------------------------------- second runs

TEST_F(SeedTest, SecondRunChangesNothing) {
  // An empty account list is not the same as none: it asks for the default main account. The
  // second run therefore also has to recognise the account the first one set up, rather than add
  // another.
  db.setting.seed_initial_data({.account_specs = std::vector<AccountSpec>{}, .language = "es"});
  const std::vector<std::string> first = snapshot();
  db.setting.seed_initial_data({.account_specs = std::vector<AccountSpec>{}, .language = "es"});
  EXPECT_EQ(snapshot(), first);
  // Repeats the run with an empty list of names instead of specs and with metadata updates off,
  // which must be just as free of side effects.
  db.setting.seed_initial_data({.account_names = std::vector<std::string>{},
                                .language = "es",
                                .update_existing_category_metadata = false});
  EXPECT_EQ(snapshot(), first);
}

// Damages four seeded rows in different ways and seeds again, first with metadata updates off and
// then with the default options. Everything goes back to the seeded values except a savings flag
// that was switched on by hand, which stays.
TEST_F(SeedTest, SecondRunRestoresMetadataButNeverClearsASavingsFlag) {
  db.setting.seed_initial_data({.language = "en"});
  // These records are read before the damage, so they hold the seeded values that the later checks
  // compare against.
  const CategoryRecord food = category("Food");
  const CategoryRecord groceries = category("Groceries and Pantry");
  const CategoryRecord emergency = category("Emergency Fund");
  const CategoryRecord pets = category("Pets");
  sql().execute("UPDATE categories SET icon = 'x', color = '#000000' WHERE id = ?", {food.id});
  sql().execute("UPDATE categories SET parent_id = NULL WHERE id = ?", {groceries.id});
  sql().execute("UPDATE categories SET is_savings = 0 WHERE id = ?", {emergency.id});
  sql().execute("UPDATE categories SET is_savings = 1 WHERE id = ?", {pets.id});

  // Without the update nothing is aligned.
  db.setting.seed_initial_data({.language = "en", .update_existing_category_metadata = false});
  EXPECT_EQ(db.category.get(food.id)->icon, "x");
  EXPECT_FALSE(db.category.get(groceries.id)->parent_id.has_value());

  // With no option given, existing rows are aligned with the defaults, so
  // update_existing_category_metadata is on unless a caller turns it off.
  db.setting.seed_initial_data({.language = "en"});
  EXPECT_EQ(db.category.get(food.id)->icon, food.icon);
  EXPECT_EQ(db.category.get(food.id)->color, food.color);
  EXPECT_EQ(db.category.get(groceries.id)->parent_id, food.id);
  // The flag is only ever raised. "Emergency Fund" is a savings category by default and gets its 1
  // back, whereas "Pets" is not one by default and still keeps the 1 set above.
  EXPECT_EQ(db.category.get(emergency.id)->is_savings, 1);
  EXPECT_EQ(db.category.get(pets.id)->is_savings, 1);
  // The goal-linked savings category stays in the group.
  EXPECT_EQ(category("Savings").parent_id, category("Savings Goals").id);
  // Still 76 defaults and the group: the row whose parent was cleared was found and reattached,
  // not created a second time.
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 77);
}

TEST_F(SeedTest, ExistingGoalIsRelinkedAndTakesTheDefaultCurrency) {
  db.setting.seed_initial_data({.language = "en"});
  const GoalRecord goal = db.savings_goal.find_by_name("Savings").value();
  // Breaks the link and the currency together, leaving the goal recognisable only by its name, so
  // the next seed has to find it that way instead of adding another.
  sql().execute("UPDATE savings_goals SET category_id = NULL, currency = 'XXX' WHERE id = ?",
                {goal.id});
  db.setting.set("default_currency", "eur");
  db.setting.seed_initial_data({.language = "en"});
  const GoalRecord after = db.savings_goal.get(goal.id);
  // The currency follows the setting as it stands at the second seed, upper-cased from "eur", and
  // replaces the stored 'XXX'.
  EXPECT_EQ(after.currency, "EUR");
  EXPECT_EQ(after.category_id, category("Savings").id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 1);
}

// A category that already exists under the default's name, compared without regard to case, takes
// the place of the default one. It keeps its spelling, gains the savings flag and receives the
// default subcategories, but no goal is made for it.
TEST_F(SeedTest, ASavingsCategoryOfTheUserGetsNoGoal) {
  const CategoryRecord mine =
      db.category.create({.name = "savings", .cat_type = "expense", .icon = "$"});
  db.setting.seed_initial_data({.language = "en"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals"), 0);
  // The user's own row stands in for one of the 76 defaults, so 75 are added to it; with no goal
  // there is no 77th row for the group.
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 76);  // no group either
  const CategoryRecord after = db.category.get(mine.id).value();
  EXPECT_EQ(after.name, "savings");
  EXPECT_EQ(after.is_savings, 1);
  EXPECT_EQ(category("Emergency Fund").parent_id, mine.id);
}

// ------------------------------------------------------------- accounts

TEST_F(SeedTest, ThePristineGeneralAccountIsReused) {
  // Copied before the seed so that the id and sync fields can be compared afterwards. at(0) throws
  // if connecting did not create an account.
  const AccountRecord general = db.account.list().at(0);
  // One spec exercises several conversions: the name is trimmed, the whole number 250 becomes
  // "250.00" and "usd" becomes "USD".
  db.setting.seed_initial_data({.include_default_categories = false,
                                .account_specs = std::vector<AccountSpec>{{.name = " Nómina ",
                                                                           .account_type = "bank",
                                                                           .opening_balance = 250,
                                                                           .currency = "usd"}}});
  const std::vector<AccountRecord> accounts = db.account.list();
  ASSERT_EQ(accounts.size(), 1u);
  // The same id shows that the row was rewritten in place. Its global_id, updated_at and
  // sync_version must not move either, so the change of name, balance and currency leaves no trace
  // in those fields.
  EXPECT_EQ(accounts[0].id, general.id);
  EXPECT_EQ(accounts[0].name, "Nómina");
  EXPECT_EQ(accounts[0].balance.to_string(), "250.00");
  EXPECT_EQ(accounts[0].currency, "USD");
  EXPECT_EQ(accounts[0].is_default, 1);
  EXPECT_EQ(accounts[0].global_id, general.global_id);
  EXPECT_EQ(accounts[0].updated_at, general.updated_at);
  EXPECT_EQ(accounts[0].sync_version, general.sync_version);
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 0);
}

TEST_F(SeedTest, AUsedGeneralAccountStaysAndTheNewOneBecomesTheDefault) {
  const AccountRecord general = db.account.list().at(0);
  // One transaction is enough to make the account count as used, so the seed must add a new
  // account next to it instead of renaming it.
  db.transaction.create({.account_id = general.id, .tx_type = "income", .amount = 5});
  db.setting.seed_initial_data(
      {.include_default_categories = false,
       .account_specs = std::vector<AccountSpec>{{.name = "Nómina", .opening_balance = "250"}}});
  // Found by a lower-case spelling, so account lookup ignores case for the accented letter as
  // well.
  const auto nomina = db.account.find_by_name("nómina");
  ASSERT_TRUE(nomina.has_value());
  EXPECT_NE(nomina->id, general.id);
  EXPECT_EQ(nomina->is_default, 1);
  EXPECT_EQ(nomina->balance.to_string(), "250.00");
  // The spec gives no currency, so the account falls back to USD.
  EXPECT_EQ(nomina->currency, "USD");
  const AccountRecord kept = db.account.get(general.id).value();
  EXPECT_EQ(kept.name, "General");
  // The default flag moves rather than being set twice: the new account gets it and the old one
  // loses it in the same seed.
  EXPECT_EQ(kept.is_default, 0);
}

TEST_F(SeedTest, OnlyAnUntouchedGeneralAccountIsReused) {
  struct Case {
    const char* label;
    const char* spoil_sql;  // run after a fresh connect; nullptr keeps the file pristine
  };
  // Each entry after the first breaks a single condition, so a failure points at the check that
  // was lost. The transaction is for 0 cents, which leaves the balance at zero and makes the row's
  // existence the only obstacle; the template belongs to no account and still counts; 'general'
  // shows that the name has to match in case too.
  const std::vector<Case> cases = {
      {"pristine", nullptr},
      {"a transaction, balance back at zero",
       "INSERT INTO transactions (account_id, type, amount_cents, payment_method, is_transfer, "
       "is_reconciled, date, "
       "created_at, sync_version) SELECT id, 'income', 0, 'cash', 0, 0, '2025-01-01', 'now', 1 "
       "FROM accounts"},
      {"a template",
       "INSERT INTO recurring_transactions (account_id, type, amount_cents, day_of_month) "
       "SELECT NULL, 'income', 100, 1"},
      {"a balance", "UPDATE accounts SET balance_cents = 1"},
      {"not the default", "UPDATE accounts SET is_default = 0"},
      {"renamed", "UPDATE accounts SET name = 'general'"},
      {"a second account",
       "INSERT INTO accounts (name, balance_cents, account_type, currency, is_default, created_at, "
       "sync_version) "
       "VALUES ('Other', 0, 'bank', 'USD', 0, 'now', 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_database();
    if (c.spoil_sql != nullptr)
      sql().exec_script(c.spoil_sql);
    // Called directly instead of through the seed to see whether it returns an account at all. On
    // success "card" is stored as "credit", "12.5" becomes "12.50" and the blank currency turns
    // into USD.
    const auto reused =
        reuse_pristine_bootstrap_account(db.backend(), "Wallet", "card", "12.5", " ");
    EXPECT_EQ(reused.has_value(), c.spoil_sql == nullptr);
    if (reused) {
      EXPECT_EQ(reused->name, "Wallet");
      EXPECT_EQ(reused->account_type, "credit");
      EXPECT_EQ(reused->balance.to_string(), "12.50");
      EXPECT_EQ(reused->currency, "USD");
    }
  }
}

TEST_F(SeedTest, AccountRequests) {
  struct Case {
    const char* label;
    InitialSeedOptions options;
    std::vector<std::string> names;  // by name after the seed
    std::string default_name;
  };
  // Leaving both account options out keeps "General", while an empty list of either kind asks for
  // the main account, named in the seed's language. When both are given, the specs are used and
  // the names ignored.
  const std::vector<Case> cases = {
      {"nothing asked", {.include_default_categories = false}, {"General"}, "General"},
      {"empty specs",
       {.include_default_categories = false,
        .account_specs = std::vector<AccountSpec>{},
        .language = "es"},
       {"Cuenta principal"},
       "Cuenta principal"},
      {"empty names",
       {.include_default_categories = false, .account_names = std::vector<std::string>{}},
       {"Main account"},
       "Main account"},
      {"names: first created is default, blanks skipped",
       {.include_default_categories = false,
        .account_names = std::vector<std::string>{" ", "Cash", "Bank"}},
       {"Bank", "Cash"},
       "Cash"},
      {"specs win over names",
       {.include_default_categories = false,
        .account_names = std::vector<std::string>{"Ignored"},
        .account_specs = std::vector<AccountSpec>{{.name = "Wallet", .account_type = "cash"}}},
       {"Wallet"},
       "Wallet"},
      // An existing account asked for is kept, not rewritten into the next one.
      {"existing then new",
       {.include_default_categories = false,
        .account_specs = std::vector<AccountSpec>{{.name = "general"},
                                                  {.name = "Wallet", .account_type = "cash"}}},
       {"General", "Wallet"},
       "Wallet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_database();
    // Each set of options runs on a new file, because an account made by one case would change
    // what the next can reuse and which one becomes the default.
    db.setting.seed_initial_data(c.options);
    std::vector<std::string> names;
    for (const AccountRecord& a : db.account.list())
      names.push_back(a.name);
    // The list is sorted by name, not by creation: "Bank" comes before "Cash" although "Cash" was
    // made first and is the default.
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(db.account.get_default()->name, c.default_name);
  }
  // Reads the database left by the last case, "existing then new", because nothing resets it after
  // the loop. A case added at the end would change what this line checks.
  EXPECT_EQ(db.account.find_by_name("Wallet")->account_type, "cash");
}

// Specs are handled in order and are not undone as a group: "Cash" is created before "Odd" is
// rejected, and it stays. The accounts come before the categories, so a bad spec also means that
// no default category is written, even though they were not turned off.
TEST_F(SeedTest, BadAccountSpecsFailAndKeepWhatWasMade) {
  test::expect_error<ValueError>(
      [&] {
        db.setting.seed_initial_data({.account_specs = std::vector<AccountSpec>{
                                          {.name = "Cash", .account_type = "cash"},
                                          {.name = "Odd", .account_type = "savings"}}});
      },
      "Unsupported account type: 'savings'");
  EXPECT_TRUE(db.account.find_by_name("Cash").has_value());
  // An opening balance that is not a number is refused before its account exists, so no "Broken"
  // row is left behind.
  EXPECT_THROW(db.setting.seed_initial_data(
                   {.account_specs =
                        std::vector<AccountSpec>{{.name = "Broken", .opening_balance = "lots"}}}),
               ValueError);
  EXPECT_FALSE(db.account.find_by_name("Broken").has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM categories"), 0);
}

}  // namespace
}  // namespace kelvo::db
