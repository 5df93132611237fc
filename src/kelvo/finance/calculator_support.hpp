#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvo/finance/calculators.hpp"
#include "kelvo/finance/decimal.hpp"

// Conventions the three calculators share.
namespace kelvo::finance::detail {

// years x periods per year, halves up, at least 1.
std::int64_t total_periods(const Decimal& years, int periods_per_year);

// annual percent / 100 / periods per year.
Decimal rate_per_period(const Decimal& annual_rate_percent, int periods_per_year);

// "Año {year} / Período {position}" for a period counted from 1: the
// schedule's own label, which a dialog replaces with its language's.
std::string row_label(std::int64_t period, int periods_per_year);

// Input tests. Each raises ValueError "{field} must be ..." when it fails,
// the range first, then "{field} must be a finite number" for what slips
// through it (NaN, or an infinity on the open side).
void require_at_least_zero(double value, std::string_view field);
void require_above_zero(double value, std::string_view field);
// "years": above 0 and at most `max_years`.
void require_term(double years, int max_years);

}  // namespace kelvo::finance::detail
