#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::ai {

// True when the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with every invalid byte sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// One match of a Regex. It refers to the searched text, which must outlive it.
// Offsets are byte offsets into that text.
class Match {
 public:
  Match(std::string_view subject, std::vector<std::size_t> offsets);

  std::size_t start(std::size_t group = 0) const;
  std::size_t end(std::size_t group = 0) const;
  // The matched text of a group; nothing when the group took no part.
  std::optional<std::string_view> group(std::size_t index) const;
  std::string_view str() const { return *group(0); }
  // Capture groups, not counting the whole match.
  std::size_t group_count() const { return offsets_.size() / 2 - 1; }
  std::string_view subject() const { return subject_; }

 private:
  std::string_view subject_;
  std::vector<std::size_t> offsets_;  // start, end per group; npos when unset
};

// A compiled pattern with the assistant's matching rules: UTF-8 text, Unicode
// classes (\d, \w, \s and \b over every script) and case-insensitive matching
// that folds accented letters too ("É" matches "é"; "ß" does not match "ss").
// \s is PCRE2's Unicode white space, which leaves out U+001C to U+001F and
// takes in U+180E; text that went through normalise() holds only blanks.
// Compile once and reuse; matching is safe from any number of threads.
//
// Bad patterns raise ValueError. Searching text that is not valid UTF-8
// raises ValueError. A search that runs into the backtracking limits raises
// RuntimeError instead of reporting "no match".
class Regex {
 public:
  explicit Regex(std::string_view pattern);

  const std::string& pattern() const { return pattern_; }

  // The first match at or after byte offset `pos`.
  std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
  bool contains(std::string_view text) const { return search(text).has_value(); }
  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view text) const;

  // Replaces every non-overlapping match, left to right. In `replacement`,
  // \1 to \9 stand for a group's text (empty when the group took no part)
  // and \\ for a backslash; everything else is literal.
  std::string sub(std::string_view text, std::string_view replacement) const;
  std::string sub(std::string_view text,
                  const std::function<std::string(const Match&)>& replace) const;

 private:
  struct Code;
  std::optional<Match> search_checked(std::string_view text, std::size_t pos,
                                      bool not_empty_at_start) const;

  std::string pattern_;
  std::shared_ptr<const Code> code_;
};

}  // namespace kelvo::ai
