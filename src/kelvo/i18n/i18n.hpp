#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvo/core/number_format.hpp"
#include "kelvo/core/value.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::i18n {

struct SupportedLanguage {
  std::string_view code;
  std::string_view name;
};

// The catalog languages, in the order the settings page and the first-run
// wizard offer them, with their display names.
inline constexpr std::array<SupportedLanguage, 2> SUPPORTED_LANGUAGES{{
    {"es", "Español"},
    {"en", "English"},
}};

// Named field values for `tr`, in the caller's order. When a name repeats,
// its first entry is used.
using Params = std::vector<std::pair<std::string, core::Value>>;

// Reduces any language value to "es" or "en": nothing or "" gives "en";
// otherwise the value is lower-cased (not trimmed) and kept when it is one of
// the catalog languages, else "en".
std::string_view normalize_language(std::optional<std::string_view> language);

// The text of `key` in the language `normalize_language` gives for `lang`.
// A key the catalog lacks (or an empty text) gives `default_text`, and an
// empty default gives the key itself; the other language is never consulted.
//
// With at least one parameter the chosen text is filled like a str.format
// template: "{name}" takes the value's plain text (numbers in their shortest
// round-trip form), "{name:.2f}" fixed point with that many decimals (ties to
// even on the exact binary value), "{name:04d}" a zero-padded integer, and
// "{{" / "}}" stand for single braces. Substituted values are never scanned
// again. Parameters the text does not name are ignored. Without parameters the
// text comes back unchanged, braces included.
//
// Throws kelvo::KeyError (message: the field name in display form) for a field
// the text names and `params` lacks, and kelvo::ValueError for a value its
// spec cannot format (a text under ".2f", a float under "04d") or a malformed
// template.
// The template filling of `tr` on its own: one pass, "{{" and "}}" for
// braces, the same fields, specs and errors.
std::string fill_template(std::string_view text, const Params& params);
// The same filling for a text shown to the person: "{name:.1f}" fields are
// written grouped, with the book's thousands and decimal separators
// ("12,5" and "1.068,50" for a Spanish book); every other field as above.
std::string fill_template(std::string_view text, const Params& params,
                          const core::NumberFormatConfig& numbers);

std::string tr(std::string_view key, std::optional<std::string_view> lang,
               std::string_view default_text = {}, const Params& params = {});
// `tr` with its fixed-point fields in the book's separators.
std::string tr(std::string_view key, std::optional<std::string_view> lang,
               std::string_view default_text, const Params& params,
               const core::NumberFormatConfig& numbers);

// A catalog sentence (one of an error's words) in the language, filled from
// its fields and its label fields.
std::string tr_words(const core::CatalogWords& words, std::optional<std::string_view> lang);
// Catalog sentences (an error's words) in the language, each filled from its
// fields, joined by spaces.
std::string tr_words(const std::vector<core::CatalogWords>& words,
                     std::optional<std::string_view> lang);

}  // namespace kelvo::i18n
