#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvo::i18n {

// One key of the text catalog with its two texts. Both texts are non-empty
// UTF-8 and may hold named fields ("{name}", "{pct:.1f}").
struct CatalogEntry {
  std::string_view key;
  std::string_view en;
  std::string_view es;
};

// Every entry, in catalog order. The table is compiled into the library from
// catalog.json and never changes.
std::span<const CatalogEntry> catalog() noexcept;

namespace detail {
// Positions into `catalog()` in ascending key order.
std::span<const std::uint16_t> catalog_key_order() noexcept;
}  // namespace detail

}  // namespace kelvo::i18n
