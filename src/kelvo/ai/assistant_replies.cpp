#include "kelvo/ai/assistant_replies.hpp"

#include <cmath>

namespace kelvo::ai {

std::string assistant_text(std::string_view key, std::string_view language,
                           const i18n::Params& params) {
  return i18n::tr(key, language, {}, params);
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
