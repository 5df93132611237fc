#include "kelvo/io/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::io {

namespace fs = std::filesystem;

void require_input_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw FileNotFoundError("No such file or directory: " + core::repr(path.string()));
  if (fs::is_directory(status))
    throw FileError("Is a directory: " + core::repr(path.string()));
}

std::ifstream open_input_file(const fs::path& path) {
  require_input_file(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FileError(
        fmt::format("Cannot open {}: {}", core::repr(path.string()), std::strerror(errno)));
  }
  return in;
}

void Utf8Checker::fail(unsigned char byte, std::size_t offset, const char* why) const {
  throw EncodingError(fmt::format("{} is not valid UTF-8: byte 0x{:02x} at position {} ({})",
                                  subject_, byte, offset, why));
}

void Utf8Checker::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Runs of ASCII, eight bytes at a time.
    if (pending_ == 0) {
      const std::size_t start = i;
      while (i + 8 <= bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
          break;
        i += 8;
      }
      offset_ += i - start;
      if (i == bytes.size())
        break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (pending_ > 0) {
      if (b < low_ || b > high_)
        fail(lead_, lead_offset_, "invalid continuation byte");
      low_ = 0x80;
      high_ = 0xBF;
      --pending_;
    } else if (b >= 0x80) {
      lead_ = b;
      lead_offset_ = offset_;
      // Well-formed sequences (no overlong forms, no surrogates, nothing
      // above U+10FFFF): the first continuation byte has narrower bounds
      // after some lead bytes.
      if (b >= 0xC2 && b <= 0xDF) {
        pending_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        pending_ = 2;
        if (b == 0xE0)
          low_ = 0xA0;
        else if (b == 0xED)
          high_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        pending_ = 3;
        if (b == 0xF0)
          low_ = 0x90;
        else if (b == 0xF4)
          high_ = 0x8F;
      } else {
        fail(b, offset_, "invalid start byte");
      }
    }
    ++offset_;
  }
}

void Utf8Checker::finish() {
  if (pending_ > 0)
    fail(lead_, lead_offset_, "unexpected end of data");
}

void check_utf8_file(const fs::path& path) {
  std::ifstream in = open_input_file(path);
  std::string chunk(1 << 16, '\0');
  Utf8Checker checker;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0)
      break;
    checker.feed(std::string_view(chunk.data(), got));
  }
  if (in.bad())
    throw FileError("Failed to read " + core::repr(path.string()));
  checker.finish();
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  std::random_device random;
  const std::string name = fmt::format(".{}.{:08x}.tmp", target_.filename().string(), random());
  temporary_ = target_.parent_path() / name;
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
}

void AtomicFile::commit() {
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    throw FileError(
        fmt::format("Cannot replace {}: {}", core::repr(target_.string()), ec.message()));
  }
  committed_ = true;
}

}  // namespace kelvo::io
