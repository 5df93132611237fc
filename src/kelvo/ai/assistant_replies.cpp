/*
 * Turns catalog texts, amounts and money into strings for the assistant's replies, passing the
 * actual work to the i18n and core formatting functions.
 */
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
  // Exact comparison with the floor decides the decimals: 1500.0 gets none, 2.5 gets two, and -3.0
  // counts as whole too.
  const bool whole = std::floor(amount) == amount;
  return core::format_number(amount, format, whole ? 0 : 2);
}

std::string money_in_format(const core::Money& amount, const core::NumberFormatConfig& format) {
  return core::format_number(amount.to_double(), format, 2);
}

}  // namespace kelvo::ai
