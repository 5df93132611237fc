/*
 * Carries one currency's code, name and region as text, comparable field by field.
 */
#pragma once

#include <string>

#include "kelvo/core/json_fwd.hpp"

namespace kelvo::db {

struct CurrencyRecord {
  std::string code;
  std::string name;
  std::string region;

  Json to_json() const;
  friend bool operator==(const CurrencyRecord&, const CurrencyRecord&) = default;
};

}  // namespace kelvo::db
