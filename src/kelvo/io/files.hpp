#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "kelvo/core/regular_file.hpp"

namespace kelvo::io {

// A file chosen by the user is read only when it is a regular file: it is
// opened with core::RegularFile (which refuses a named pipe, a device, a
// socket or a folder without waiting on it) and every later read goes
// through that descriptor, never the path again.

// Reads an opened file from its start as a stream, up to the size the file
// had when it was opened. Reads are positioned (pread), so several streams
// over one file are independent of each other and of the descriptor's
// offset. A failed read raises the file's own FileError through the
// stream. The file must outlive the stream.
class RegularFileStream : public std::istream {
 public:
  explicit RegularFileStream(const core::RegularFile& file);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const core::RegularFile& file) : file_(file) {}

   protected:
    int_type underflow() override;

   private:
    const core::RegularFile& file_;
    std::uint64_t offset_ = 0;
    std::array<char, 1 << 16> chunk_{};
  };
  Buffer buffer_;
};

// Reads the whole file in chunks and checks that it is UTF-8; EncodingError
// naming the offset of the first bad byte otherwise. Nothing is kept.
void check_utf8_file(const core::RegularFile& file);
// The same for a path, opened as a RegularFile (its errors for anything
// else than a regular file).
void check_utf8_file(const std::filesystem::path& path);

// The refusal of a workbook part that declares a document type, which no
// workbook does.
core::WordedFileError workbook_doctype_error(const std::string& part);

// Checks UTF-8 across chunks of one stream: sequences may be split between
// two calls to `feed`; `finish` refuses a sequence left incomplete. The
// EncodingError names the whole file ("The file is not valid UTF-8: ..."),
// or the workbook part `part` when one is given, with its catalog words.
class Utf8Checker {
 public:
  explicit Utf8Checker(std::string part = {}) : part_(std::move(part)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  [[noreturn]] void fail(unsigned char byte, std::size_t offset, const char* why) const;
  std::string part_;
  std::size_t offset_ = 0;
  // Continuation bytes still expected, and the bounds of the next one.
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  unsigned char lead_ = 0;
  std::size_t lead_offset_ = 0;
};

}  // namespace kelvo::io
