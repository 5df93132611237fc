/*
 * Runs caseless Unicode patterns over UTF-8 text by way of PCRE2. A Regex compiles its pattern
 * once; search() and find_all() check the text and then share search_checked(), which turns the
 * raw offsets into a Match, and both forms of sub() build on find_all(). Text that is not valid
 * UTF-8 and searches that hit a limit raise errors instead of passing as "no match".
 */
#include "kelvo/ai/regex.hpp"

// Must come before the include: pcre2.h needs it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include <array>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::ai {

namespace {

// Backtracking limits. Sentences typed into the prompt bar need a tiny
// fraction of these; a pattern that hits them is reported, not ignored.
constexpr std::uint32_t MATCH_LIMIT = 5'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 100'000;
// PCRE2 counts this limit in KiB, so the value is 64 MiB.
constexpr std::uint32_t HEAP_LIMIT_KIB = 64 * 1024;

// With UCP, \w, \d and \b follow Unicode properties, so "ñ" is a word character.
constexpr std::uint32_t COMPILE_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS;

// The call returns the message length without the closing zero, or a negative code when it has no
// message to give.
std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int n = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (n < 0)
    return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
}

struct ContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// One context with the limits, shared by every search (pcre2_match only
// reads it).
pcre2_match_context* match_context() {
  // Initialised once even when threads race; if creation throws, the next call tries again.
  static const std::unique_ptr<pcre2_match_context, ContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, ContextDeleter> c(pcre2_match_context_create(nullptr));
    if (!c)
      throw RuntimeError("Failed to create the pattern matching context");
    pcre2_set_match_limit(c.get(), MATCH_LIMIT);
    pcre2_set_depth_limit(c.get(), DEPTH_LIMIT);
    pcre2_set_heap_limit(c.get(), HEAP_LIMIT_KIB);
    return c;
  }();
  return context.get();
}

void require_utf8(std::string_view text) {
  if (!is_valid_utf8(text))
    throw ValueError("Text to match is not valid UTF-8.");
}

// Continuation bytes have the form 10xxxxxx. "ñ" is C3 B1, so 0 and 2 are boundaries and 1 is not.
// The end is tested first because there is no byte to read there.
bool is_char_boundary(std::string_view text, std::size_t pos) {
  return pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = bytes[pos];
    if (c < 0x80) {
      ++pos;
      continue;
    }
    utf8proc_int32_t cp = 0;
    // Gets the remaining length, so a sequence cut off at the end counts as invalid instead of
    // being read past the text.
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0)
      return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text))
    return std::string(text);
  return core::utf8_encode(core::utf8_decode(text));
}

Match::Match(std::string_view subject, std::vector<std::size_t> offsets)
    : subject_(subject), offsets_(std::move(offsets)) {}

// Gives npos for a group that took no part in the match; a group number the pattern lacks throws
// from at().
std::size_t Match::start(std::size_t group) const {
  return offsets_.at(2 * group);
}
std::size_t Match::end(std::size_t group) const {
  return offsets_.at(2 * group + 1);
}

// Tells a group that took no part (nothing) from one that matched empty text (an empty view). The
// text must stay alive while the view is used.
std::optional<std::string_view> Match::group(std::size_t index) const {
  const std::size_t s = offsets_.at(2 * index);
  const std::size_t e = offsets_.at(2 * index + 1);
  if (s == std::string_view::npos)
    return std::nullopt;
  return subject_.substr(s, e - s);
}

// Sole owner of the compiled pattern; copying is barred so that it is freed exactly once.
struct Regex::Code {
  pcre2_code* code = nullptr;
  explicit Code(pcre2_code* c) : code(c) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
};

Regex::Regex(std::string_view pattern) : pattern_(pattern) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                   COMPILE_OPTIONS, &error, &error_offset, nullptr);
  if (code == nullptr) {
    throw ValueError("Invalid pattern " + core::repr(pattern_) + " at offset " +
                     std::to_string(error_offset) + ": " + pcre2_message(error));
  }
  code_ = std::make_shared<const Code>(code);
}

std::optional<Match> Regex::search(std::string_view text, std::size_t pos) const {
  require_utf8(text);
  // The range test must come first, as the boundary test reads the byte at pos. Searching from pos
  // within the whole text, not in a substring, lets lookbehind and \b see what precedes it.
  if (pos > text.size() || !is_char_boundary(text, pos)) {
    throw ValueError("Search position is not at a character boundary.");
  }
  return search_checked(text, pos, false);
}

// The caller must have checked the UTF-8 and the boundary, because PCRE2_NO_UTF_CHECK turns off
// the library's own check. Match data is created per call, so searches do not share results.
std::optional<Match> Regex::search_checked(std::string_view text, std::size_t pos,
                                           bool not_empty_at_start) const {
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data)
    throw RuntimeError("Failed to allocate pattern match data");
  std::uint32_t options = PCRE2_NO_UTF_CHECK;
  if (not_empty_at_start)
    options |= PCRE2_NOTEMPTY_ATSTART;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             pos, options, data.get(), match_context());
  if (rc == PCRE2_ERROR_NOMATCH)
    return std::nullopt;
  // Hitting a match, depth or heap limit ends here.
  if (rc < 0) {
    throw RuntimeError("Pattern matching stopped (" + pcre2_message(rc) + ") for pattern " +
                       core::repr(pattern_));
  }
  // Sized from the pattern, so groups that took no part have a pair too: (a)|(b) on "b" gives 0,1,
  // npos,npos, 0,1.
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  std::vector<std::size_t> offsets(2 * static_cast<std::size_t>(pairs));
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    offsets[i] = ovector[i] == PCRE2_UNSET ? std::string_view::npos : ovector[i];
  }
  return Match(text, std::move(offsets));
}

std::vector<Match> Regex::find_all(std::string_view text) const {
  require_utf8(text);
  std::vector<Match> out;
  std::size_t pos = 0;
  bool after_empty = false;
  // After an empty match the next search starts at the same place but refuses an empty match
  // there, so the loop advances. For a* on "baa" it finds "" at 0, "aa" at 1 to 3 and "" at 3,
  // then stops.
  while (pos <= text.size()) {
    std::optional<Match> m = search_checked(text, pos, after_empty);
    if (!m)
      break;
    after_empty = m->start() == m->end();
    pos = m->end();
    out.push_back(std::move(*m));
  }
  return out;
}

std::string Regex::sub(std::string_view text,
                       const std::function<std::string(const Match&)>& replace) const {
  std::string out;
  std::size_t copied = 0;
  // All matches are found before the first replacement, so inserted text is not searched again.
  // Replacing \d by "#" in "a1b" appends "a", "#" and finally the rest, "b".
  for (const Match& m : find_all(text)) {
    out.append(text.substr(copied, m.start() - copied));
    out += replace(m);
    copied = m.end();
  }
  out.append(text.substr(copied));
  return out;
}

// Understands \1 to \9 and a doubled backslash; other characters, including a lone backslash, are
// copied as they are. Only one digit is read, so \12 means group 1 followed by "2". The template
// is read once per match, so a missing group raises an error only when something matches.
std::string Regex::sub(std::string_view text, std::string_view replacement) const {
  return sub(text, [replacement](const Match& m) {
    std::string out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c == '\\' && i + 1 < replacement.size()) {
        const char next = replacement[i + 1];
        if (next >= '1' && next <= '9') {
          const auto index = static_cast<std::size_t>(next - '0');
          if (index > m.group_count())
            throw ValueError("Replacement names a missing group.");
          out.append(m.group(index).value_or(std::string_view{}));
          ++i;
          continue;
        }
        if (next == '\\') {
          out.push_back('\\');
          ++i;
          continue;
        }
      }
      out.push_back(c);
    }
    return out;
  });
}

}  // namespace kelvo::ai
