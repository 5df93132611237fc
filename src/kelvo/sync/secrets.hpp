#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo::sync {

// Secrets of the pairing and the sessions. Every byte comes from the
// operating system's secure random source; failures raise RuntimeError.

// `count` decimal digits, each drawn uniformly on its own.
std::string random_digits(std::size_t count);

// `bytes` random bytes in URL-safe Base64 without trailing "=" (RFC 4648):
// 18 bytes give 24 characters, 24 bytes give 32.
std::string random_urlsafe_token(std::size_t bytes);

// URL-safe Base64 without padding.
std::string base64url_encode(std::string_view bytes);

// Equal texts, compared in time that depends on the length alone.
bool secrets_equal(std::string_view a, std::string_view b);

// SHA-256 of a text as 64 lower-case hex digits; how session tokens are
// kept in memory, so the live tokens themselves are held nowhere.
std::string sha256_hex(std::string_view text);

}  // namespace kelvo::sync
