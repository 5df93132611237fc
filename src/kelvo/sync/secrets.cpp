/*
 * Draws random digits and tokens, and encodes, hashes and compares secrets, leaving randomness,
 * hashing and the comparison itself to OpenSSL. Both generators take their bytes from
 * fill_random(), which throws when the source fails, so no partly random value is returned. The
 * functions share no state.
 */
#include "kelvo/sync/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::sync {

namespace {

// The size must fit an int, the type RAND_bytes() takes.
void fill_random(unsigned char* out, std::size_t size) {
  if (size > 0 && RAND_bytes(out, static_cast<int>(size)) != 1)
    throw RuntimeError("Failed to read from the secure random source");
}

}  // namespace

std::string random_digits(std::size_t count) {
  std::string out;
  out.reserve(count);
  std::array<unsigned char, 32> pool{};
  // Draws a fresh pool whenever rejected bytes leave the text short; a byte of 137 gives the digit
  // 7.
  while (out.size() < count) {
    fill_random(pool.data(), pool.size());
    for (const unsigned char byte : pool) {
      // 250 is the largest multiple of ten a byte holds; larger bytes are
      // dropped so every digit is equally likely.
      if (byte < 250 && out.size() < count)
        out.push_back(static_cast<char>('0' + byte % 10));
    }
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Room for the padded length, an upper bound: 4 bytes reserve 8 characters and use 6.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  // Three bytes form 24 bits, cut into four 6-bit indexes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing low bits are zero, so the single byte 0xff becomes "_w".
    const unsigned v = at(i) << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
  }
  return out;
}

std::string random_urlsafe_token(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fill_random(raw.data(), raw.size());
  const std::string encoded =
      base64url_encode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  // Wipes the raw bytes through OpenSSL because a plain memset before the release could be
  // optimised away.
  OPENSSL_cleanse(raw.data(), raw.size());
  return encoded;
}

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // The test for empty keeps a null data pointer away from CRYPTO_memcmp().
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw RuntimeError("Failed to hash a mobile sync token");
  // The buffer fits the largest digest, so only the `length` bytes written are converted.
  return core::hex_lower(digest.data(), length);
}

}  // namespace kelvo::sync
