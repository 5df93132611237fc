/*
 * Turns the loose names in an action or a typed sentence into stored accounts and categories, and
 * gathers the settings and account names a sentence is read with. An account is sought by the
 * given name, then among the accounts the text mentions, then as the default; when all three give
 * nothing, an error in the interface language is thrown. A category name goes first to the
 * database and then to the matcher, which tries equal folded names, synonyms, singular forms and
 * at last a similarity score. Failing to find a category is no error: the caller gets an empty
 * result, or the name it already had. The synonym table is built once and shared by all lookups.
 */
#include "kelvo/ai/executor_resolvers.hpp"

#include <algorithm>
#include <iterator>
#include <set>

#include "kelvo/core/clock.hpp"
#include "kelvo/core/dates.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/database/database.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

namespace {

// One line of the synonym table: the two canonical names of a default
// category, then every key that maps to them, separated by "|".
struct SynonymLine {
  // The two names come in either language order from row to row, so neither field stands for a
  // language. Both are compared with folded category names and must be written in folded form,
  // lower case and without accents.
  std::string_view first;
  std::string_view second;
  // Keys are looked up as whole folded texts and are not trimmed after splitting, so a blank next
  // to a bar would become part of the key.
  std::string_view keys;
};

// clang-format off
constexpr SynonymLine SYNONYM_LINES[] = {
    {"salario y remuneracion", "salary and compensation", "salary|salaries|wage|wages|salario|sueldo|remuneracion"},
    {"net salary payroll", "sueldo neto nomina", "payroll|paycheck|nomina"},
    {"bonos y comisiones", "bonuses and commissions", "bonus|bonuses|commission|commissions|bono|comision|comisiones"},
    {"services and sales", "servicios y ventas", "services|sales|servicios|ventas"},
    {"freelance fees", "honorarios freelance", "freelance|consulting|consultant|honorarios|consultoria"},
    {"rent and interest", "rentas e intereses", "rentas"},
    {"alquileres cobrados", "rent collected", "rent collected|rental income|alquiler cobrado"},
    {"intereses de inversiones", "investment interest", "interest|dividend|dividends|intereses|dividendos"},
    {"horas extra y propinas", "overtime and tips", "overtime|tips|tip|propinas|horas extra"},
    {"regalias y afiliados", "royalties and affiliates", "royalties|royalty|regalias|afiliados"},
    {"reembolsos", "reimbursements", "reimbursement|refund|reembolso|reembolsos"},
    {"housing", "vivienda", "housing|home|house|vivienda|hogar|casa"},
    {"alquiler o hipoteca", "rent or mortgage", "rent|mortgage|alquiler|hipoteca"},
    {"maintenance and repairs", "mantenimiento y reparaciones", "maintenance|repairs|mantenimiento|reparaciones"},
    {"servicios basicos", "utilities", "utilities|servicios basicos"},
    {"electricidad gas y agua", "electricity gas and water", "electricity|electric|water|electricidad|agua|luz"},
    {"internet and phone", "internet y telefonia", "internet|phone|telecom|telefonia"},
    {"alimentacion", "food", "food|comida|alimentacion"},
    {"groceries and pantry", "supermercado y despensa", "groceries|grocery|supermarket|pantry|supermercado|super|despensa"},
    {"articulos de higiene y limpieza", "hygiene and cleaning supplies", "hygiene|cleaning|higiene|limpieza"},
    {"transport", "transporte", "transport|transportation|transporte"},
    {"combustible y peajes", "fuel and tolls", "fuel|gasoline|petrol|tolls|combustible|gasolina|nafta|peajes"},
    {"bus metro o taxi", "bus metro or taxi", "bus|taxi|uber|metro|subway"},
    {"mantenimiento del vehiculo", "vehicle maintenance", "car repair|car maintenance|mantenimiento del vehiculo"},
    {"health", "salud", "health|salud"},
    {"farmacia y consultas", "pharmacy and consultations", "pharmacy|medicine|doctor|medical|farmacia|medicamentos|consultas"},
    {"health insurance", "seguro medico", "health insurance|seguro medico|seguro de salud"},
    {"education", "estudio", "education|school|estudio|educacion"},
    {"matriculas y mensualidades", "tuition and monthly fees", "tuition|college|university|colegiatura|matricula"},
    {"books and courses", "libros y cursos", "books|courses|training|libros|cursos"},
    {"insurance", "seguros", "insurance|seguros"},
    {"life insurance", "seguro de vida", "life insurance|seguro de vida"},
    {"seguro de vehiculo hogar", "vehicle home insurance", "car insurance|vehicle insurance|home insurance|seguro vehicular"},
    {"amortizacion de deuda", "debt repayment", "debt|deuda"},
    {"credit cards", "tarjetas de credito", "credit card|credit cards|tarjeta de credito|tarjetas de credito"},
    {"personal loans", "prestamos personales", "loan|loans|prestamo|prestamos"},
    {"impuestos y honorarios profesionales", "taxes and professional fees", "taxes|tax|impuestos"},
    {"ahorro", "savings", "savings|saving|ahorro|ahorros"},
    {"emergency fund", "fondo de emergencia", "emergency fund|emergency|fondo de emergencia|fondo emergencia"},
    {"plan de retiro o inversiones", "retirement or investments plan", "retirement|pension|retiro|jubilacion"},
    {"ahorro para inversion", "investment savings", "investment|inversion|inversiones|crypto"},
    {"entertainment", "entretenimiento", "entertainment|leisure|entretenimiento|ocio"},
    {"subscriptions and leisure", "suscripciones y ocio", "subscription|subscriptions|netflix|spotify|streaming|software|membership|suscripcion|suscripciones|membresia"},
    {"restaurantes y salidas", "restaurants and outings", "restaurant|restaurants|dining|eating out|fast food|delivery|restaurante|restaurantes|salidas|comida rapida"},
    {"travel and vacations", "viajes y vacaciones", "travel|vacation|vacations|viaje|viajes|vacaciones"},
    {"cine y eventos", "cinema and events", "cinema|movies|events|cine|eventos"},
    {"hobbies and games", "pasatiempos y juegos", "hobbies|games|hobby|pasatiempos|juegos"},
    {"compras personales", "personal shopping", "shopping|compras"},
    {"clothing and footwear", "ropa y calzado", "clothing|clothes|footwear|shoes|ropa|calzado|zapatos"},
    {"electronica y accesorios", "electronics and accessories", "electronics|gadgets|electronica|accesorios"},
    {"furniture and home goods", "muebles y articulos del hogar", "furniture|muebles"},
    {"familia y social", "family and social", "family|social|familia"},
    {"apoyo familiar y cuidado de hijos", "childcare and family support", "childcare|cuidado|apoyo familiar"},
    {"gifts and social events", "regalos y eventos sociales", "gifts|gift|regalos|regalo"},
    {"mascotas", "pets", "pets|pet|mascotas"},
    {"veterinarian", "veterinario", "vet|veterinarian|veterinario"},
    {"business expenses", "gastos de negocio", "business|negocio"},
    {"donaciones y caridad", "donations and charity", "donations|charity|donacion|donaciones"},
    {"charitable giving", "donativos y diezmos", "tithe|church|diezmo|diezmos"},
    {"gastos varios", "miscellaneous", "miscellaneous|misc|otros|gastos varios"},
    {"fines and penalties", "multas y sanciones", "fines|fine|penalty|multa|multas"},
};
// clang-format on

std::unordered_map<std::string_view, SynonymNames> build_synonyms() {
  // The map holds views into the string literals of the table, which live as long as the program,
  // so no text is copied.
  std::unordered_map<std::string_view, SynonymNames> map;
  for (const SynonymLine& line : SYNONYM_LINES) {
    std::string_view keys = line.keys;
    while (!keys.empty()) {
      const std::size_t bar = keys.find('|');
      // Without a bar, find gives npos and substr takes all that is left, so the last key needs no
      // case of its own. From "payroll|paycheck|nomina" the first round takes "payroll" and leaves
      // "paycheck|nomina".
      const std::string_view key = keys.substr(0, bar);
      // A key listed twice keeps its first set.
      map.emplace(key, SynonymNames{line.first, line.second});
      // The npos case has to be handled apart: npos + 1 wraps to 0, which would leave the same
      // text and loop forever.
      keys = bar == std::string_view::npos ? std::string_view{} : keys.substr(bar + 1);
    }
  }
  return map;
}

// The words of a folded text longer than two characters.
std::set<std::string_view> long_words(std::string_view folded) {
  // The set holds views into the given text, which must outlive it. A repeated word counts once,
  // and "bus metro o taxi" gives "bus", "metro" and "taxi".
  std::set<std::string_view> words;
  while (!folded.empty()) {
    const std::size_t blank = folded.find(' ');
    const std::string_view word = folded.substr(0, blank);
    // The size is in bytes. The test also drops the empty words that two blanks in a row produce.
    if (word.size() > 2)
      words.insert(word);
    folded = blank == std::string_view::npos ? std::string_view{} : folded.substr(blank + 1);
  }
  return words;
}

// An absent list of types admits every account, while a list that is present but empty admits
// none.
bool type_fits(const std::string& account_type, const AccountTypes& account_types) {
  if (!account_types)
    return true;
  return std::find(account_types->begin(), account_types->end(), account_type) !=
         account_types->end();
}

// Several candidates count the same as none, so an ambiguous search goes on to the next source
// instead of picking one by list order.
template <class T>
std::optional<T> only_one(std::vector<T> items) {
  if (items.size() != 1)
    return std::nullopt;
  return std::move(items.front());
}

}  // namespace

// A missing setting reads as "en"; a stored value goes through the same normalizing before it is
// compared or used for translation.
std::string interface_language(db::Database& db) {
  return std::string(i18n::normalize_language(db.setting.get("language").value_or("en")));
}

// Passes a reader of the settings rather than values, so the keys that matter are chosen by the
// number format code.
core::NumberFormatConfig book_number_format(db::Database& db) {
  return core::get_number_format_config(
      [&db](std::string_view key) { return db.setting.get(std::string(key)); });
}

// The day-first reading of dates follows the interface language, not the language of the typed
// text. The mentioned accounts are gathered without a type filter, so whoever needs a certain type
// has to filter them again.
ReadingContext reading_context(db::Database& db, std::string_view typed) {
  ReadingContext context;
  context.today = core::local_date(core::clock_now());
  context.day_first = interface_language(db) == "es";
  context.format = book_number_format(db);
  context.default_currency = db.setting.get_default_currency();
  if (!typed.empty())
    context.mentioned = db.account.find_mentions(std::string(typed));
  for (const db::AccountRecord& card : db.account.list_credit())
    context.card_names.push_back(card.name);
  return context;
}

// ---------------------------------------------------------------- accounts

std::vector<db::AccountRecord> ExecutorAccountResolver::mentioned_accounts(
    const std::optional<std::string>& text, const AccountTypes& account_types) const {
  if (!text || text->empty())
    return {};
  return db_.account.find_mentions(*text, account_types);
}

// An account stored under the whole trimmed name comes first; only without one is the name
// searched for accounts mentioned inside it, and then exactly one must fit.
std::optional<db::AccountRecord> ExecutorAccountResolver::resolve_known_account(
    const std::optional<std::string>& name, const AccountTypes& account_types) const {
  if (!name)
    return std::nullopt;
  const std::string trimmed = core::trimmed(*name);
  if (trimmed.empty())
    return std::nullopt;
  if (auto found = db_.account.find_by_name(trimmed)) {
    if (type_fits(found->account_type, account_types))
      return found;
    // An account with this very name but an unfitting type ends the search here. Going on to the
    // mentions could settle on some other account whose name merely occurs in the text.
    return std::nullopt;
  }
  return only_one(mentioned_accounts(trimmed, account_types));
}

// Takes the configured default if its type fits, otherwise the sole account of the fitting types.
// With two fitting accounts and no fitting default the result is empty.
std::optional<db::AccountRecord> ExecutorAccountResolver::default_account(
    const AccountTypes& account_types) const {
  if (const auto fallback = db_.account.get_default();
      fallback && type_fits(fallback->account_type, account_types)) {
    // The default record serves for its id and type; the account returned is read again by id, and
    // if that read finds nothing the search falls to the sole account below.
    if (auto full = db_.account.get(fallback->id))
      return full;
  }
  return only_one(db_.account.list(account_types));
}

// The text is searched for mentions before the name is tried. It is also passed on, where it
// serves only the wording of the error.
std::pair<std::string, db::AccountRecord> ExecutorAccountResolver::resolve_account(
    const std::optional<std::string>& name, const std::optional<std::string>& raw_text,
    const AccountTypes& account_types) const {
  return resolve_account(name, mentioned_accounts(raw_text, account_types), account_types,
                         raw_text);
}

// Tries the name, the mentions and the default in that order, and throws ValueError if none gives
// an account, so a returned pair holds a real record.
std::pair<std::string, db::AccountRecord> ExecutorAccountResolver::resolve_account(
    const std::optional<std::string>& name, const std::vector<db::AccountRecord>& mentioned,
    const AccountTypes& account_types, const std::optional<std::string>& raw_text) const {
  if (auto known = resolve_known_account(name, account_types)) {
    // The name to show is copied out before the record is moved into the result.
    std::string shown = known->name.empty() ? name.value_or("") : known->name;
    return {std::move(shown), std::move(*known)};
  }
  std::vector<db::AccountRecord> fitting;
  // The caller may hand over mentions of any type, so they are filtered before being counted: a
  // savings and a credit account mentioned together still give one answer if only one of the types
  // fits.
  for (const db::AccountRecord& account : mentioned) {
    if (type_fits(account.account_type, account_types))
      fitting.push_back(account);
  }
  if (auto one = only_one(std::move(fitting))) {
    std::string shown = one->name;
    return {std::move(shown), std::move(*one)};
  }
  if (auto fallback = default_account(account_types)) {
    std::string shown = fallback->name;
    return {std::move(shown), std::move(*fallback)};
  }
  std::string context = "unknown";
  if (name && !name->empty()) {
    context = *name;
  } else if (raw_text && !raw_text->empty()) {
    // The cut to 40 is made on decoded code points, since cutting the bytes could split a UTF-8
    // character and put broken text into the message.
    const std::u32string points = core::utf8_decode(*raw_text);
    context = core::utf8_encode(std::u32string_view(points).substr(0, 40));
  }
  throw ValueError(
      i18n::tr("chat.account.resolve.error", interface_language(db_), {}, {{"context", context}}));
}

// ---------------------------------------------------------------- categories

const std::unordered_map<std::string_view, SynonymNames>& category_synonyms() {
  // Built on the first call; C++ guarantees that this happens once even with several threads. The
  // returned reference stays valid afterwards.
  static const auto map = build_synonyms();
  return map;
}

// Expects folded texts and scores them by tiers: 1.0 when equal, from 0.45 to under 0.85 when one
// contains the other, above 0.35 up to 0.65 when they share long words, and 0 otherwise. "food"
// within "food delivery" gives 0.45 + 0.4 * 4/13, about 0.57.
double CategoryMatcher::similarity(std::string_view a, std::string_view b) {
  if (a == b)
    return 1.0;
  const auto ratio = [](std::size_t part, std::size_t whole) {
    return std::min(0.9, 0.45 + 0.4 * (static_cast<double>(part) / static_cast<double>(whole)));
  };
  if (b.find(a) != std::string_view::npos)
    return ratio(a.size(), b.size());
  if (a.find(b) != std::string_view::npos)
    return ratio(b.size(), a.size());
  const std::set<std::string_view> words_a = long_words(a);
  const std::set<std::string_view> words_b = long_words(b);
  if (words_a.empty() || words_b.empty())
    return 0.0;
  std::size_t shared = 0;
  for (const std::string_view word : words_a)
    shared += words_b.count(word);
  // Leaving here also keeps the division below sound, as precision and recall would both be 0.
  if (shared == 0)
    return 0.0;
  const double precision = static_cast<double>(shared) / static_cast<double>(words_a.size());
  const double recall = static_cast<double>(shared) / static_cast<double>(words_b.size());
  const double f1 = 2 * precision * recall / (precision + recall);
  // "travel costs" against "travel and vacations" shares one word: precision 1/2, recall 1/3, f1
  // 0.4, score 0.47. The same long words in another order reach 0.65.
  return 0.35 + 0.3 * f1;
}

// Each stage goes through the whole list before the next begins, so an equal name late in the list
// beats a merely similar one early in it. An input whose folded form is shorter than
// MIN_INPUT_LENGTH matches nothing, not even an equal name.
std::optional<db::CategoryRecord> CategoryMatcher::best_match(
    std::string_view name, const std::vector<db::CategoryRecord>& categories) const {
  if (categories.empty())
    return std::nullopt;
  const std::string input = core::fold_text(name);
  if (input.size() < MIN_INPUT_LENGTH)
    return std::nullopt;

  // folded[i] belongs to categories[i]; the later stages rely on the shared index.
  std::vector<std::string> folded;
  folded.reserve(categories.size());
  for (const db::CategoryRecord& category : categories)
    folded.push_back(core::fold_text(category.name));

  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (folded[i] == input)
      return categories[i];
  }

  // The category a synonym key stands for, if the list has it.
  const auto& synonyms = category_synonyms();
  const auto synonym_of = [&](const std::string& key) -> std::optional<db::CategoryRecord> {
    const auto entry = synonyms.find(key);
    if (entry == synonyms.end())
      return std::nullopt;
    // A known key is not enough: "nafta" gives a result only if the list holds "combustible y
    // peajes" or "fuel and tolls" after folding.
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (folded[i] == entry->second[0] || folded[i] == entry->second[1])
        return categories[i];
    }
    return std::nullopt;
  };
  if (std::optional<db::CategoryRecord> found = synonym_of(input))
    return found;
  // A word in the plural is the word ("taxis", "peajes" are "taxi",
  // "peaje"): its singular is looked for as a name or a synonym before the
  // near names.
  for (const std::size_t ending : {std::size_t{1}, std::size_t{2}}) {
    // The length test keeps the singular at MIN_INPUT_LENGTH or more. "s" is cut before "es", so
    // "hoteles" is tried as "hotele" and then as "hotel".
    if (input.size() < MIN_INPUT_LENGTH + ending || !input.ends_with(ending == 1 ? "s" : "es"))
      continue;
    const std::string singular = input.substr(0, input.size() - ending);
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (folded[i] == singular)
        return categories[i];
    }
    if (std::optional<db::CategoryRecord> found = synonym_of(singular))
      return found;
  }

  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const double score = similarity(input, folded[i]);
    // The strict comparison lets the earlier category win a tie. The first one is taken whatever
    // its score, and the threshold below decides whether the best is good enough.
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  if (best && best_score >= MATCH_THRESHOLD)
    return categories[*best];
  return std::nullopt;
}

// A missing, non-text or blank field gives an empty result. Otherwise the stored spelling of the
// category is returned, not the spelling in the action.
std::optional<std::string> ExecutorCategoryResolver::resolve_category(
    const Json& action, const std::string& category_type) const {
  const auto field = action.find("category");
  if (field == action.end() || !field->is_string())
    return std::nullopt;
  const std::string name = core::trimmed(field->get_ref<const std::string&>());
  if (name.empty())
    return std::nullopt;
  if (const auto typed = db_.category.find_by_name(name, category_type))
    return typed->name;
  // A name stored under another type is accepted before near names are tried, so the result need
  // not be of category_type.
  if (const auto any = db_.category.find_by_name(name))
    return any->name;
  // Near names are sought within the requested type only.
  if (const auto matched = matcher_.best_match(name, db_.category.list(category_type)))
    return matched->name;
  return std::nullopt;
}

// Swaps a category for the one below it that the word fits best, at any depth. Without a word, a
// stored category of this type or a good enough match, the given name comes back unchanged.
std::string ExecutorCategoryResolver::narrowed(const std::string& stored,
                                               const std::optional<std::string>& word,
                                               const std::string& category_type) const {
  if (!word)
    return stored;
  // One read of the categories (the one the warm-up makes); the tree is
  // walked here.
  std::vector<db::CategoryRecord> of_type;
  for (db::CategoryRecord& category : db_.category.list()) {
    if (category.type == category_type)
      of_type.push_back(std::move(category));
  }
  const auto parent =
      std::find_if(of_type.begin(), of_type.end(), [&](const auto& c) { return c.name == stored; });
  if (parent == of_type.end())
    return stored;
  // The categories below it: those whose chain of parents reaches it.
  const auto below = [&](const db::CategoryRecord& category) {
    std::optional<std::int64_t> up = category.parent_id;
    // The step limit ends the climb even if the parent links form a circle; a chain without one
    // cannot be longer than the list.
    for (std::size_t steps = 0; up && steps < of_type.size(); ++steps) {
      if (*up == parent->id)
        return true;
      const auto next =
          std::find_if(of_type.begin(), of_type.end(), [&](const auto& c) { return c.id == *up; });
      // A parent that is not among the categories of this type ends the chain, so the category
      // does not count as below.
      up = next == of_type.end() ? std::nullopt : next->parent_id;
    }
    return false;
  };
  std::vector<db::CategoryRecord> children;
  std::copy_if(of_type.begin(), of_type.end(), std::back_inserter(children), below);
  // With no categories below, the matcher returns empty at once and the stored name stands.
  const auto child = matcher_.best_match(*word, children);
  return child ? child->name : stored;
}

}  // namespace kelvo::ai
