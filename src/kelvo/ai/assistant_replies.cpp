#include "kelvo/ai/assistant_replies.hpp"

#include <array>
#include <cmath>

namespace kelvo::ai {

namespace {

struct OwnText {
  std::string_view key;
  std::string_view en;
  std::string_view es;
};

constexpr std::array<OwnText, 12> OWN_TEXTS = {{
    {"chat.parser.amount_unreadable",
     "I could not read the amount \"{typed}\" as written: write it with digits only, for "
     "example 1500. Nothing was stored.",
     "No pude leer el monto \"{typed}\" tal como está escrito: escríbelo solo con cifras, por "
     "ejemplo 1500. No se guardó nada."},
    {"chat.parser.amount_too_large",
     "The amount {amount} is over the largest a transaction can hold ({limit}). Nothing was "
     "stored.",
     "El monto {amount} supera el máximo que admite una transacción ({limit}). No se guardó "
     "nada."},
    {"chat.parser.not_recorded",
     "I understood {what}, not money that has already come in or gone out, so nothing was "
     "stored. Tell me once it has happened, for example \"spent 30 on groceries\".",
     "Entendí {what}, no dinero que ya entró o salió, así que no se guardó nada. Cuéntamelo "
     "cuando haya pasado, por ejemplo \"gasté 30 en comida\"."},
    {"chat.parser.understood.reminder", "a reminder", "un recordatorio"},
    {"chat.parser.understood.wish", "a wish", "un deseo"},
    {"chat.parser.understood.plan", "a plan", "un plan"},
    {"chat.parser.understood.with_amount", "{what} of {amount}", "{what} de {amount}"},
    {"chat.parser.transfer",
     "That moves money between your own accounts, so nothing was stored as an expense or an "
     "income. Enter it with {menu} > {item}.",
     "Eso mueve dinero entre tus propias cuentas, así que no se guardó como gasto ni como "
     "ingreso. Regístralo con {menu} > {item}."},
    {"chat.report.line.coverage", "  Covers: {from} to {to}, {accounts}",
     "  Abarca: {from} a {to}, {accounts}"},
    {"chat.report.coverage.all_accounts", "all accounts", "todas las cuentas"},
    {"chat.report.coverage.accounts", "accounts {names}", "cuentas {names}"},
    {"chat.report.coverage.first_record", "the first record", "el primer registro"},
}};

}  // namespace

std::string assistant_text(std::string_view key, std::string_view language,
                           const i18n::Params& params) {
  std::string_view own;
  for (const OwnText& text : OWN_TEXTS) {
    if (text.key == key)
      own = i18n::normalize_language(language) == "es" ? text.es : text.en;
  }
  return i18n::tr(key, language, own, params);
}

std::string transfer_reply(std::string_view language) {
  return assistant_text("chat.parser.transfer", language,
                        {{"menu", i18n::tr("menu.transactions", language)},
                         {"item", i18n::tr("menu.transactions.transfer", language)}});
}

std::string amount_as_read(double amount, const core::NumberFormatConfig& format) {
  const bool whole = std::floor(amount) == amount;
  return core::format_number(amount, format, whole ? 0 : 2);
}

std::string money_in_format(const core::Money& amount, const core::NumberFormatConfig& format) {
  const std::string plain = amount.to_string();
  const bool negative = plain.starts_with('-');
  const std::string_view digits = std::string_view(plain).substr(negative ? 1 : 0);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0)
      out += format.thousands_sep;
    out.push_back(whole[i]);
  }
  out += format.decimal_sep;
  out += digits.substr(point + 1);
  return out;
}

}  // namespace kelvo::ai
