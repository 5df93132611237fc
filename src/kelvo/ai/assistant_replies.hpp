#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelvo/core/money.hpp"
#include "kelvo/core/number_format.hpp"
#include "kelvo/i18n/i18n.hpp"

namespace kelvo::ai {

// The assistant's replies for what it will not store and for the coverage of
// a report: the catalog's text of `key` in `language`.
std::string assistant_text(std::string_view key, std::string_view language,
                           const i18n::Params& params = {});

// The reply to a sentence that moves money between the person's own
// accounts: nothing is stored, and transfers are entered from the menu.
std::string transfer_reply(std::string_view language);

// An amount as the person reads it in the user's number format: whole
// amounts without decimals ("1.500"), others with two ("2,50").
std::string amount_as_read(double amount, const core::NumberFormatConfig& format);

// Money in the user's number format with two decimals ("1.234,50",
// "-50,00"), as the pages show it.
std::string money_in_format(const core::Money& amount, const core::NumberFormatConfig& format);

}  // namespace kelvo::ai
