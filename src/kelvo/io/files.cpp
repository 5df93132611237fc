#include "kelvo/io/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/worded_error.hpp"

namespace kelvo::io {

namespace fs = std::filesystem;

RegularFileStream::RegularFileStream(const core::RegularFile& file)
    : std::istream(nullptr), buffer_(file) {
  rdbuf(&buffer_);
  // The buffer's FileError, with its cause, reaches the reader as raised.
  exceptions(std::ios::badbit);
}

RegularFileStream::Buffer::int_type RegularFileStream::Buffer::underflow() {
  if (gptr() < egptr())
    return traits_type::to_int_type(*gptr());
  if (offset_ >= file_.size())
    return traits_type::eof();
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), file_.size() - offset_));
  const std::size_t got = file_.read_at(offset_, std::span<char>(chunk_.data(), wanted));
  if (got == 0)
    return traits_type::eof();
  offset_ += got;
  setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
  return traits_type::to_int_type(*gptr());
}

core::WordedFileError workbook_doctype_error(const std::string& part) {
  return core::WordedFileError(
      "The XLSX workbook part " + part +
          " declares a document type; workbooks never do, so it is refused.",
      {{"transactions.file_error.workbook_doctype", {{"part", part}}}});
}

void Utf8Checker::fail(unsigned char byte, std::size_t offset, const char* why) const {
  const std::string subject = part_.empty() ? "The file" : "The XLSX workbook part " + part_;
  const std::string shown = fmt::format("{:02x}", byte);
  const auto position = static_cast<std::int64_t>(offset);
  core::CatalogWords words =
      part_.empty()
          ? core::CatalogWords{"transactions.file_error.not_utf8",
                               {{"byte", shown}, {"position", position}}}
          : core::CatalogWords{"transactions.file_error.part_not_utf8",
                               {{"part", part_}, {"byte", shown}, {"position", position}}};
  throw core::WordedEncodingError(
      fmt::format("{} is not valid UTF-8: byte 0x{} at position {} ({})", subject, shown, offset,
                  why),
      {std::move(words)});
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

void check_utf8_file(const core::RegularFile& file) {
  std::array<char, 1 << 16> chunk{};
  Utf8Checker checker;
  for (std::uint64_t offset = 0; offset < file.size();) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), file.size() - offset));
    const std::size_t got = file.read_at(offset, std::span<char>(chunk.data(), wanted));
    if (got == 0)
      break;
    checker.feed(std::string_view(chunk.data(), got));
    offset += got;
  }
  checker.finish();
}

void check_utf8_file(const fs::path& path) {
  check_utf8_file(core::RegularFile::open(path));
}

}  // namespace kelvo::io
