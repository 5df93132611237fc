/*
 * Fills a database with its starting content: the language setting, accounts, a two-level category
 * tree, tags and a default savings goal. Two constant tables hold that content in Spanish and
 * English; the row builders pick one language and turn parent keys into parent names, and the
 * seeding steps look each row up by its localized name and add what is absent. The order matters:
 * the language setting comes first, accounts next, and the tree must exist before the savings
 * category is moved under the savings goals group and linked to the goal. Running it again keeps
 * the accounts, categories and tags it finds, except that category metadata is brought back to the
 * defaults on request.
 */
#include "kelvo/db/seed.hpp"

#include <map>
#include <utility>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/db/backend.hpp"
#include "kelvo/db/bootstrap.hpp"
#include "kelvo/db/constants.hpp"
#include "kelvo/db/ledger_rules.hpp"

namespace kelvo::db {

namespace {

// One row of the category tree. The key is independent of language and is what parent_key refers
// to, so a child finds its parent whichever language is being seeded. The key itself is not among
// the fields handed on in a seed row, so later lookups go by localized name and type.
struct CategoryEntry {
  // Must be unique in the table: find_entry stops at the first match, so a second row with the
  // same key would never be found.
  const char* key;
  const char* name_es;
  const char* name_en;
  // Either "income" or "expense". It is also half of the lookup in ensure_default_categories,
  // where a child searches for its parent under its own type.
  const char* type;
  const char* color;
  const char* icon;
  bool is_savings;
  // Has to match the key of another row in the table, because default_category_seed_rows
  // dereferences the lookup without a null check.
  const char* parent_key;  // nullptr for a top-level row
};

// The default category tree: parents first, a child always of its parent's
// type. Icons made of several code points are spelled out as escapes.
constexpr CategoryEntry CATEGORIES[] = {
    {"salary_compensation", "Salario y Remuneración", "Salary and Compensation", "income",
     "#4EC9B0", "💼", false, nullptr},
    {"services_sales", "Servicios y Ventas", "Services and Sales", "income", "#6A9FB5", "🧾",
     false, nullptr},
    {"rent_interest", "Rentas e Intereses", "Rent and Interest", "income", "#C586C0", "🏦", false,
     nullptr},
    {"other_active_income", "Otros Ingresos Activos", "Other Active Income", "income", "#9CDCFE",
     "\u23F1\uFE0F", false, nullptr},
    {"business_income", "Ingresos de Negocio", "Business Income", "income", "#DCDCAA", "🏢", false,
     nullptr},
    {"passive_income", "Ingresos Pasivos", "Passive Income", "income", "#B5CEA8", "📊", false,
     nullptr},
    {"transfers_received", "Transferencias y Regalos Recibidos", "Transfers and Gifts Received",
     "income", "#D7BA7D", "📥", false, nullptr},
    {"other_income", "Otros Ingresos", "Other Income", "income", "#8B949E", "💡", false, nullptr},
    {"net_salary", "Sueldo Neto (Nómina)", "Net Salary (Payroll)", "income", "#3FB950", "💰", false,
     "salary_compensation"},
    {"bonuses", "Bonos y Comisiones", "Bonuses and Commissions", "income", "#D7BA7D", "🎁", false,
     "salary_compensation"},
    {"overtime_tips", "Horas Extra y Propinas", "Overtime and Tips", "income", "#4FC1FF", "⏰",
     false, "other_active_income"},
    {"freelance", "Honorarios Freelance", "Freelance Fees", "income", "#9CDCFE",
     "\U0001F9D1\u200D\U0001F4BB", false, "services_sales"},
    {"item_sales", "Venta de Artículos", "Item Sales", "income", "#B5CEA8", "\U0001F6CD\uFE0F",
     false, "services_sales"},
    {"rent_collected", "Alquileres Cobrados", "Rent Collected", "income", "#CE9178", "🏠", false,
     "rent_interest"},
    {"investment_interest", "Intereses de Inversiones", "Investment Interest", "income", "#D19A66",
     "📈", false, "rent_interest"},
    {"business_revenue", "Ventas del Negocio", "Business Revenue", "income", "#E5C07B", "🛒",
     false, "business_income"},
    {"business_dividends", "Dividendos de Negocio", "Business Dividends", "income", "#C678DD", "💹",
     false, "business_income"},
    {"royalties", "Regalías y Afiliados", "Royalties and Affiliates", "income", "#4FA3D1",
     "\u00A9\uFE0F", false, "passive_income"},
    {"reimbursements", "Reembolsos", "Reimbursements", "income", "#86A9FF", "\u21A9\uFE0F", false,
     "transfers_received"},
    {"gifts_received", "Regalos y Donaciones Recibidos", "Gifts and Donations Received", "income",
     "#F0A45D", "🎀", false, "transfers_received"},
    {"asset_sales", "Venta de Activos y Bienes", "Asset and Property Sales", "income", "#8EC07C",
     "\U0001F3F7\uFE0F", false, "other_income"},
    {"prizes_lottery", "Premios y Loterías", "Prizes and Lottery", "income", "#FF6B6B", "🏆", false,
     "other_income"},
    {"housing", "Vivienda", "Housing", "expense", "#F48771", "🏠", false, nullptr},
    {"utilities", "Servicios Básicos", "Utilities", "expense", "#C586C0", "💡", false, nullptr},
    {"food", "Alimentación", "Food", "expense", "#F14C4C", "\U0001F37D\uFE0F", false, nullptr},
    {"transport", "Transporte", "Transport", "expense", "#C74E39", "🚌", false, nullptr},
    {"health", "Salud", "Health", "expense", "#CE9178", "🏥", false, nullptr},
    {"education", "Estudio", "Education", "expense", "#DCDCAA", "🎓", false, nullptr},
    {"insurance", "Seguros", "Insurance", "expense", "#D19A66", "\U0001F6E1\uFE0F", false, nullptr},
    {"debt_repayment", "Amortización de Deuda", "Debt Repayment", "expense", "#FF6B6B", "💳", false,
     nullptr},
    {"savings", "Ahorro", "Savings", "expense", "#3FB950", "🐷", true, nullptr},
    {"entertainment", "Entretenimiento", "Entertainment", "expense", "#569CD6", "🎉", false,
     nullptr},
    {"personal_shopping", "Compras Personales", "Personal Shopping", "expense", "#F0A45D",
     "\U0001F6CD\uFE0F", false, nullptr},
    {"family_social", "Familia y Social", "Family and Social", "expense", "#D7BA7D",
     "\U0001F468\u200D\U0001F469\u200D\U0001F467", false, nullptr},
    {"pets", "Mascotas", "Pets", "expense", "#8EC07C", "🐾", false, nullptr},
    {"business_expenses", "Gastos de Negocio", "Business Expenses", "expense", "#4EC9B0", "🏢",
     false, nullptr},
    {"donations", "Donaciones y Caridad", "Donations and Charity", "expense", "#C586C0",
     "\u2764\uFE0F", false, nullptr},
    {"miscellaneous", "Gastos Varios", "Miscellaneous", "expense", "#8B949E", "📦", false, nullptr},
    {"rent_mortgage", "Alquiler o Hipoteca", "Rent or Mortgage", "expense", "#E06C75",
     "\U0001F3D8\uFE0F", false, "housing"},
    {"home_maintenance", "Mantenimiento y Reparaciones", "Maintenance and Repairs", "expense",
     "#D16969", "🧰", false, "housing"},
    {"electricity", "Electricidad, Gas y Agua", "Electricity, Gas and Water", "expense", "#4FC1FF",
     "💧", false, "utilities"},
    {"internet_phone", "Internet y Telefonía", "Internet and Phone", "expense", "#569CD6", "📶",
     false, "utilities"},
    {"groceries", "Supermercado y Despensa", "Groceries and Pantry", "expense", "#DCDCAA", "🛒",
     false, "food"},
    {"hygiene_cleaning", "Artículos de Higiene y Limpieza", "Hygiene and Cleaning Supplies",
     "expense", "#8B949E", "🧴", false, "food"},
    {"restaurants", "Restaurantes y Salidas", "Restaurants and Outings", "expense", "#B146C2", "🍔",
     false, "food"},
    {"fuel_tolls", "Combustible y Peajes", "Fuel and Tolls", "expense", "#FF6B6B", "⛽", false,
     "transport"},
    {"public_transport", "Bus, Metro o Taxi", "Bus, Metro or Taxi", "expense", "#9CDCFE", "🚕",
     false, "transport"},
    {"vehicle_maintenance", "Mantenimiento del Vehículo", "Vehicle Maintenance", "expense",
     "#C74E39", "🔧", false, "transport"},
    {"health_insurance", "Seguro Médico", "Health Insurance", "expense", "#D7BA7D", "🩺", false,
     "health"},
    {"pharmacy", "Farmacia y Consultas", "Pharmacy and Consultations", "expense", "#B5CEA8", "💊",
     false, "health"},
    {"medical_exams", "Exámenes y Laboratorio", "Medical Exams and Lab", "expense", "#CE9178", "🔬",
     false, "health"},
    {"tuition", "Matrículas y Mensualidades", "Tuition and Monthly Fees", "expense", "#E5C07B", "🏫",
     false, "education"},
    {"books_courses", "Libros y Cursos", "Books and Courses", "expense", "#86A9FF", "📚", false,
     "education"},
    {"life_insurance", "Seguro de Vida", "Life Insurance", "expense", "#F0A45D", "\u2764\uFE0F",
     false, "insurance"},
    {"vehicle_home_insurance", "Seguro de Vehículo/Hogar", "Vehicle/Home Insurance", "expense",
     "#8EC07C", "🚗", false, "insurance"},
    {"credit_cards", "Tarjetas de Crédito", "Credit Cards", "expense", "#E06C75", "💳", false,
     "debt_repayment"},
    {"personal_loans", "Préstamos Personales", "Personal Loans", "expense", "#C678DD", "🧾",
     false, "debt_repayment"},
    {"taxes_fees", "Impuestos y Honorarios Profesionales", "Taxes and Professional Fees", "expense",
     "#D16969", "📋", false, "debt_repayment"},
    {"emergency_fund", "Fondo de Emergencia", "Emergency Fund", "expense", "#2EA043", "🆘", true,
     "savings"},
    {"retirement", "Plan de Retiro o Inversiones", "Retirement or Investments Plan", "expense",
     "#1F8B4C", "📈", true, "savings"},
    {"investment_savings", "Ahorro para Inversión", "Investment Savings", "expense", "#3FB950", "💹",
     true, "savings"},
    {"specific_goals", "Metas de Ahorro Específicas", "Specific Savings Goals", "expense",
     "#2EA043", "🎯", true, "savings"},
    {"subscriptions", "Suscripciones y Ocio", "Subscriptions and Leisure", "expense", "#4FA3D1",
     "🎮", false, "entertainment"},
    {"travel_vacations", "Viajes y Vacaciones", "Travel and Vacations", "expense", "#569CD6",
     "\u2708\uFE0F", false, "entertainment"},
    {"cinema_events", "Cine y Eventos", "Cinema and Events", "expense", "#C678DD", "🎬", false,
     "entertainment"},
    {"hobbies_games", "Pasatiempos y Juegos", "Hobbies and Games", "expense", "#9CDCFE", "🎲", false,
     "entertainment"},
    {"clothing_footwear", "Ropa y Calzado", "Clothing and Footwear", "expense", "#F0A45D", "👗",
     false, "personal_shopping"},
    {"electronics_accessories", "Electrónica y Accesorios", "Electronics and Accessories",
     "expense", "#4EC9B0", "📱", false, "personal_shopping"},
    {"furniture_home_goods", "Muebles y Artículos del Hogar", "Furniture and Home Goods", "expense",
     "#D19A66", "\U0001F6CB\uFE0F", false, "personal_shopping"},
    {"childcare_family_support", "Apoyo Familiar y Cuidado de Hijos",
     "Childcare and Family Support", "expense", "#D7BA7D", "👶", false, "family_social"},
    {"gifts_social_events", "Regalos y Eventos Sociales", "Gifts and Social Events", "expense",
     "#F48771", "🎁", false, "family_social"},
    {"pet_care", "Comida y Accesorios para Mascotas", "Pet Food and Supplies", "expense", "#8EC07C",
     "🐶", false, "pets"},
    {"veterinarian", "Veterinario", "Veterinarian", "expense", "#B5CEA8", "🏥", false, "pets"},
    {"business_operations", "Operaciones del Negocio", "Business Operations", "expense", "#4EC9B0",
     "\u2699\uFE0F", false, "business_expenses"},
    {"charitable_giving", "Donativos y Diezmos", "Charitable Giving", "expense", "#C586C0", "🙏",
     false, "donations"},
    {"fines_penalties", "Multas y Sanciones", "Fines and Penalties", "expense", "#FF6B6B",
     "\u26A0\uFE0F", false, "miscellaneous"},
};

// A tag in both languages. It has no key, so a tag is recognised later by its localized name
// alone.
struct TagEntry {
  const char* name_es;
  const char* name_en;
  const char* color;
  const char* icon;
};

// "Variable" reads the same in both languages. Seeding in Spanish a database already seeded in
// English therefore looks for four names, finds that one, and adds "Fijo", "Necesario" and
// "Discrecional" beside the English tags.
constexpr TagEntry TAGS[] = {
    {"Fijo", "Fixed", "#4EC9B0", "📌"},
    {"Variable", "Variable", "#6A9FB5", "📊"},
    {"Necesario", "Essential", "#D7BA7D", "✅"},
    {"Discrecional", "Discretionary", "#C586C0", "🎯"},
};

// Decides between the two name columns: whatever does not normalize to "es" gets the English
// names.
bool spanish(const std::optional<std::string>& language) {
  return normalize_language(language) == "es";
}

// Linear search by key, comparing text rather than pointers. The result points into the constant
// table, so it stays valid for the whole run and must not be freed; an unknown key gives nullptr.
const CategoryEntry* find_entry(const std::string& key) {
  for (const CategoryEntry& e : CATEGORIES) {
    if (key == e.key)
      return &e;
  }
  return nullptr;
}

// The one place where the language of a category name is chosen, so a row's own name and the name
// its children give as parent are spelled identically.
std::string entry_name(const CategoryEntry& e, bool es) {
  return es ? e.name_es : e.name_en;
}

// The default goal links the default savings category, which holds the
// default savings subcategories. Grouping refuses a category with children
// (no third level) for every other goal; here the category is moved under the
// group directly, keeping its children under it, so the default goal can
// link it.
void group_default_savings_category(DatabaseBackend& db, const std::string& savings_name) {
  // Does nothing when the category is missing. The type is part of the lookup, so an income
  // category of the same name is not touched.
  const auto category = db.categories.get_category_by_name(savings_name, "expense");
  if (!category)
    return;
  const CategoryRecord group = db.categories.ensure_savings_goals_parent_category();
  // Leaves the category alone when it is the group itself, which would otherwise become its own
  // parent, or when it already sits under the group, so repeated calls change nothing.
  if (category->id == group.id || category->parent_id == group.id)
    return;
  db.categories.update_category_metadata_direct(category->id,
                                                {.is_savings = true, .parent_id = group.id});
}

// Creates the account (reusing the untouched "General" one when allowed)
// and gives its id.
std::int64_t create_seed_account(DatabaseBackend& db, const AccountSpec& spec, bool may_reuse) {
  // Reuse is only an attempt: when the bootstrap account no longer qualifies, the result is empty
  // and a new account is added below.
  if (may_reuse) {
    if (auto reused = reuse_pristine_bootstrap_account(db, spec.name, spec.account_type,
                                                       spec.opening_balance, spec.currency)) {
      return reused->id;
    }
  }
  // A currency that is absent or only white space is replaced by the default currency from the
  // settings; any other is passed on as given.
  return db.accounts
      .add_account(
          {.name = spec.name,
           .account_type = spec.account_type,
           .opening_balance = spec.opening_balance,
           .currency = spec.currency && !core::strip(*spec.currency).empty()
                           ? spec.currency
                           : std::optional<std::string>(db.settings.get_default_currency())})
      .id;
}

// Works in two passes. The first trims the names and learns whether a requested account already
// exists; the second creates the missing ones in the order given. With only the untouched
// "General" present, a request for "Cash" and "Bank" rewrites "General" into "Cash", adds "Bank"
// and makes "Cash" the default. A request for "General" and "Bank" keeps "General", adds "Bank"
// and makes "Bank" the default.
void seed_accounts(DatabaseBackend& db, std::vector<AccountSpec> specs) {
  // An account the caller asks for by name is kept: the bootstrap account is
  // not rewritten into another one when it is itself among the requests.
  bool requested_existing = false;
  for (AccountSpec& spec : specs) {
    // The trimmed name is stored back into the list, so the second pass searches for and creates
    // exactly the name that was checked here.
    spec.name = std::string(core::strip(spec.name));
    if (!spec.name.empty() && db.accounts.get_account_by_name(spec.name))
      requested_existing = true;
  }
  // Id of the first account this call creates or rewrites. It serves twice: it ends the chance of
  // reuse, and it names the account that becomes the default.
  std::optional<std::int64_t> first_created;
  for (const AccountSpec& spec : specs) {
    if (spec.name.empty())
      continue;
    // Looked up again because the loop itself adds accounts: a name that occurs twice in the
    // request is created from its first spec, and the second is skipped with its balance, type and
    // currency. An account that was there before keeps its values in the same way.
    if (db.accounts.get_account_by_name(spec.name))
      continue;
    // Only the first account created may take over the bootstrap one. Without that limit, an
    // account made earlier in this loop could itself look like an untouched bootstrap account and
    // be rewritten into the next.
    const std::int64_t id = create_seed_account(db, spec, !first_created && !requested_existing);
    if (!first_created)
      first_created = id;
  }
  // When every requested account existed already or had a blank name, nothing was created and the
  // current default stays as it is.
  if (first_created)
    db.accounts.set_default_account(*first_created);
}

}  // namespace

// --------------------------------------------------------------- tables

std::vector<DefaultCategorySeedRow> default_category_seed_rows(
    const std::optional<std::string>& language) {
  // Builds the rows in table order, so parents still come before their children, which
  // ensure_default_categories relies on. For "groceries" in Spanish the row is named "Supermercado
  // y Despensa" with the parent "Alimentación".
  const bool es = spanish(language);
  std::vector<DefaultCategorySeedRow> rows;
  rows.reserve(std::size(CATEGORIES));
  for (const CategoryEntry& e : CATEGORIES) {
    std::optional<std::string> parent;
    if (e.parent_key != nullptr)
      parent = entry_name(*find_entry(e.parent_key), es);
    // The order here is that of the seed row, where the savings flag precedes the icon; in the
    // table the icon comes first.
    rows.push_back({entry_name(e, es), e.type, e.color, e.is_savings, e.icon, std::move(parent)});
  }
  return rows;
}

std::string default_category_name(const std::string& key,
                                  const std::optional<std::string>& language) {
  const CategoryEntry* e = find_entry(key);
  // An unknown key comes back unchanged instead of failing, so the caller gets a name either way:
  // "food" in English gives "Food", while a key that is not in the table gives itself.
  if (e == nullptr)
    return key;
  return entry_name(*e, spanish(language));
}

std::vector<DefaultTagSeedRow> default_tag_seed_rows(const std::optional<std::string>& language) {
  const bool es = spanish(language);
  std::vector<DefaultTagSeedRow> rows;
  for (const TagEntry& t : TAGS)
    rows.push_back({es ? t.name_es : t.name_en, t.color, t.icon});
  return rows;
}

// ------------------------------------------------------------ categories

void ensure_default_categories(DatabaseBackend& db, const std::optional<std::string>& language,
                               bool update_existing_metadata) {
  // (name, type) of each row seen in this run to its category id.
  std::map<std::pair<std::string, std::string>, std::int64_t> ids;
  // Relies on the parents-first order: when a child is reached, its parent has been found or
  // created and its id recorded. If only "Net Salary (Payroll)" is missing and its parent exists
  // with id 12, the new row is created under 12.
  for (const DefaultCategorySeedRow& row : default_category_seed_rows(language)) {
    std::optional<std::int64_t> parent_id;
    if (row.parent_name) {
      const auto it = ids.find({*row.parent_name, row.type});
      // A parent that is not in the map would leave parent_id empty, and the child would be
      // created as a top-level category. Keep this in mind when reordering the table.
      if (it != ids.end())
        parent_id = it->second;
    }
    const auto existing = db.categories.get_category_by_name(row.name, row.type);
    if (!existing) {
      const CategoryRecord created = db.categories.add_category({.name = row.name,
                                                                 .cat_type = row.type,
                                                                 .color = row.color,
                                                                 .parent_id = parent_id,
                                                                 .is_savings = row.is_savings,
                                                                 .icon = row.icon});
      ids[{row.name, row.type}] = created.id;
      continue;
    }
    if (update_existing_metadata) {
      // A category linked to a savings goal, and the savings goals group itself, keep their place.
      // The default savings category has no parent in the table, so without this exception a later
      // run would take it out of the group that seed_initial_data put it in.
      const bool parent_changes = existing->parent_id != parent_id &&
                                  !db.categories.linked_savings_goal_for_category(existing->id) &&
                                  !db.categories.is_savings_goals_parent_category(existing->id);
      // The flag is only ever switched on: a category the user marked as savings stays marked even
      // when the table says otherwise.
      const bool savings_changes = row.is_savings && existing->is_savings == 0;
      const bool icon_changes = existing->icon != row.icon;
      const bool color_changes = existing->color != row.color;
      if (parent_changes || savings_changes || icon_changes || color_changes) {
        // Fields that do not differ are passed back with their stored values. If "Food" was given
        // another colour, the table's "#F14C4C" is restored while its name, type and icon stay as
        // stored.
        db.categories.update_category({
            .cat_id = existing->id,
            .name = existing->name,
            .cat_type = existing->type,
            .color = color_changes ? row.color : existing->color,
            .is_savings = savings_changes || existing->is_savings != 0,
            .parent_id = parent_changes ? core::Patch<std::int64_t>(parent_id)
                                        : core::Patch<std::int64_t>(existing->parent_id),
            .icon = icon_changes ? row.icon : existing->icon,
        });
      }
    }
    // Recorded whether or not the metadata was updated, since children later in the table need the
    // id of a parent that existed before.
    ids[{row.name, row.type}] = existing->id;
  }
}

// -------------------------------------------------------------- accounts

std::optional<AccountRecord> reuse_pristine_bootstrap_account(
    DatabaseBackend& db, const std::string& name, const std::string& account_type,
    const core::MoneyLike& opening_balance, const std::optional<std::string>& currency) {
  // Rewrites the bootstrap account in place if nothing shows that it was used: it must be the sole
  // account, still carry the default name, be the default, have a zero balance, and no transaction
  // or recurring transaction may exist. Failing one of these, it changes nothing and returns an
  // empty result.
  const std::vector<AccountRecord> accounts = db.accounts.get_accounts();
  if (accounts.size() != 1)
    return std::nullopt;
  const AccountRecord& account = accounts.front();
  if (account.name != DEFAULT_ACCOUNT_NAME || account.is_default == 0 ||
      !account.balance.is_zero()) {
    return std::nullopt;
  }
  Connection& c = db.require_connection();
  // SELECT EXISTS yields one row holding 0 or 1 even for an empty table, which is why the result
  // is dereferenced without a check.
  if (c.scalar("SELECT EXISTS (SELECT 1 FROM transactions)")->as_int() != 0)
    return std::nullopt;
  if (c.scalar("SELECT EXISTS (SELECT 1 FROM recurring_transactions)")->as_int() != 0)
    return std::nullopt;

  // Type, balance and currency are converted before the UPDATE, because it writes the row directly
  // instead of going through db.accounts. A conversion that throws therefore leaves the account as
  // it was. An opening balance of 12.50 is stored as 1250 cents.
  const std::string type = canonical_account_type(account_type);
  const std::int64_t balance = core::money_to_cents(opening_balance);
  std::string code = checked_currency(currency.value_or(""));
  // A currency that was not given, or that comes out empty, falls back to the default currency of
  // the settings.
  if (code.empty())
    code = checked_currency(db.settings.get_default_currency());
  c.execute(
      "UPDATE accounts SET name = ?, account_type = ?, balance_cents = ?, currency = ? WHERE id = "
      "?",
      {std::string(core::strip(name)), type, balance, code, account.id});
  // Read back so that the caller gets the account as now stored; the record fetched at the top
  // still holds the old name and balance.
  auto rewritten = db.accounts.get_account_by_id(account.id);
  if (!rewritten)
    throw RuntimeError("Failed to update bootstrap account");
  return rewritten;
}

// ------------------------------------------------------------------ seed

void seed_initial_data(DatabaseBackend& db, const InitialSeedOptions& options) {
  // Normalized once, so that the stored setting, the localized account and savings names, the tree
  // and the tags agree on one language.
  const std::string language = normalize_language(options.language);
  db.settings.set_setting("language", language);
  const std::string account_name = localized_default_account_name(language);
  const std::string savings_name = localized_default_savings_name(language);

  // Full specs win over plain names when both are given; when neither is, the accounts are left
  // alone. A list that is present but empty asks for one account with the localized default name,
  // whereas a list of blank names is not empty and creates nothing.
  if (options.account_specs) {
    std::vector<AccountSpec> specs = *options.account_specs;
    if (specs.empty())
      specs.push_back({.name = account_name});
    seed_accounts(db, std::move(specs));
  } else if (options.account_names) {
    std::vector<AccountSpec> specs;
    for (const std::string& name : *options.account_names)
      specs.push_back({.name = name});
    if (specs.empty())
      specs.push_back({.name = account_name});
    seed_accounts(db, std::move(specs));
  }

  // Switching the categories off also skips the tags and the savings goal, since both come after
  // this return.
  if (!options.include_default_categories)
    return;
  // Has to be read before the tree is seeded: that step may create this very category, and
  // afterwards a category of the user's could not be told from a new one.
  const bool savings_existed =
      db.categories.get_category_by_name(savings_name, "expense").has_value();
  ensure_default_categories(db, language, options.update_existing_category_metadata);

  for (const DefaultTagSeedRow& tag : default_tag_seed_rows(language)) {
    // An existing tag of that name keeps its colour and icon; update_existing_category_metadata
    // has no effect on tags.
    if (!db.tags.get_tag_by_name(tag.name)) {
      db.tags.add_tag({.name = tag.name, .color = tag.color, .icon = tag.icon});
    }
  }

  // Three outcomes follow. No goal but an earlier savings category: nothing more is done. Neither
  // of them: the new category is grouped and a goal is created for it. A goal of that name: it is
  // linked again, even if the category existed before.
  const auto goal = db.savings_goals.get_savings_goal_by_name(savings_name);
  if (!goal) {
    // A savings category the user already had is not turned into a goal.
    if (savings_existed)
      return;
    group_default_savings_category(db, savings_name);
    // The starting target is 100000 cents, that is 1000.00, in the default currency. The category
    // is given by name, and the grouping above has to come first so that the goal can link it
    // although it has children.
    db.savings_goals.add_savings_goal({.name = savings_name,
                                       .target_amount = core::Money::from_cents(100000),
                                       .currency = db.settings.get_default_currency(),
                                       .category_name = savings_name});
    return;
  }
  group_default_savings_category(db, savings_name);
  const CategoryRecord category = db.categories.ensure_goal_linked_savings_category(savings_name);
  // Only the currency and the category link are overwritten, so the goal keeps its target. A later
  // run after the default currency was changed moves the goal to the new currency without
  // converting the amount.
  db.require_connection().execute(
      "UPDATE savings_goals SET currency = ?, category_id = ? WHERE id = ?",
      {db.settings.get_default_currency(), category.id, goal->id});
}

}  // namespace kelvo::db
