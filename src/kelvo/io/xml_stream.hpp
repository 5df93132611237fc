#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kelvo/io/files.hpp"

namespace kelvo::io {

// What a part read as a stream hands over. Element names come without
// their namespace prefix; `attributes` is expat's list of name, value pairs
// ending in a null name (names as written, prefix included). Text arrives
// in pieces, as it is read. A handler may raise: the stream stops and the
// error reaches the caller of `XmlStream::resume`.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view piece) = 0;
  // A handler that never reads text is not handed it.
  virtual bool wants_text() const { return true; }
};

// The value of an unprefixed attribute; nothing when absent.
const char* xml_attribute(const char** attributes, const char* name);

// Reads one archive part as a stream of XML events (expat), a buffer at a
// time, so that memory follows what the handler keeps rather than the size
// of the part. The part is refused with FileError when it is not
// well-formed, declares a document type (no entity is ever expanded), nests
// elements deeper than MAX_DEPTH, holds one token (a tag, a comment)
// longer than MAX_TOKEN_BYTES, or inflates beyond `max_bytes`; with
// EncodingError when it is meant to be UTF-8 and is not.
class XmlStream {
 public:
  static constexpr int MAX_DEPTH = 128;
  static constexpr std::size_t MAX_TOKEN_BYTES = std::size_t{1} << 20;

  // Gives up to `size` bytes of the part into `buffer`; 0 at its end.
  using Reader = std::function<std::size_t(char* buffer, std::size_t size)>;

  XmlStream(std::string part, Reader reader, XmlHandler& handler, std::uint64_t max_bytes);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses until the handler pauses the stream (true) or the part ends
  // (false).
  bool resume();
  // Parses the whole part.
  void run() {
    while (resume()) {
    }
  }
  // Called by the handler: `resume` returns after the current event.
  void pause();

  const std::string& part() const { return part_; }

 private:
  struct Callbacks;
  void check_bytes();
  void finish_call(int status, std::string_view chunk);
  [[noreturn]] void fail_xml();

  std::string part_;
  Reader reader_;
  XmlHandler& handler_;
  std::uint64_t max_bytes_;
  void* parser_ = nullptr;  // XML_Parser
  std::unique_ptr<char[]> buffer_;
  std::uint64_t bytes_ = 0;
  bool final_ = false;
  bool done_ = false;
  bool suspended_ = false;
  // Set by a callback that raised: the stream stops and rethrows it.
  std::exception_ptr error_;
  int depth_ = 0;
  // Events seen, and input read since the last buffer that had any.
  std::uint64_t events_ = 0;
  std::uint64_t events_before_ = 0;
  std::size_t stalled_bytes_ = 0;
  // Whether the text is checked as UTF-8: the encoding the part declares
  // (none: UTF-8) and the byte-order mark decide.
  bool first_chunk_ = true;
  bool utf8_ = true;
  std::unique_ptr<Utf8Checker> utf8_checker_;
};

}  // namespace kelvo::io
