#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::io {

// FileNotFoundError when the path names nothing, FileError when it names a
// folder.
void require_input_file(const std::filesystem::path& path);

// Opens a file for reading in binary mode; the errors of require_input_file,
// and FileError when it cannot be opened.
std::ifstream open_input_file(const std::filesystem::path& path);

// Reads the whole file in chunks and checks that it is UTF-8; EncodingError
// naming the offset of the first bad byte otherwise. Nothing is kept.
void check_utf8_file(const std::filesystem::path& path);

// Checks UTF-8 across chunks of one stream: sequences may be split between
// two calls to `feed`; `finish` refuses a sequence left incomplete. The
// EncodingError names `subject` ("The file is not valid UTF-8: ...").
class Utf8Checker {
 public:
  explicit Utf8Checker(std::string subject = "The file") : subject_(std::move(subject)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  [[noreturn]] void fail(unsigned char byte, std::size_t offset, const char* why) const;
  std::string subject_;
  std::size_t offset_ = 0;
  // Continuation bytes still expected, and the bounds of the next one.
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  unsigned char lead_ = 0;
  std::size_t lead_offset_ = 0;
};

// Writes a file through a temporary sibling that replaces the target only
// once it is complete, so a failed write leaves any old file as it was.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& temporary_path() const { return temporary_; }
  // Moves the temporary file over the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace kelvo::io
