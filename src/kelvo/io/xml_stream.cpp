/*
 * Feeds one workbook part to expat a buffer at a time and passes the events on to an XmlHandler.
 * `resume` loops over reading, parsing and checking the outcome; expat calls the static callbacks
 * from inside the parse, and they find the stream through the user data pointer. Exceptions must
 * not cross the C code, so a callback leaves its own in `error_` and `finish_call` rethrows it
 * once expat has returned. Limits on size, depth and token length are applied along the way.
 */
#include "kelvo/io/xml_stream.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <cstring>

#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"

namespace kelvo::io {

namespace {

// Input is handed to the parser this much at a time.
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;

XML_Parser as_parser(void* p) {
  return static_cast<XML_Parser>(p);
}

// The parser is created without namespace processing, so names arrive with their prefix: "x:row"
// gives "row". The view points into expat's string and must not be kept after the callback.
std::string_view local_name(const char* name) {
  const std::string_view full = name;
  const std::size_t colon = full.find(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

}  // namespace

// Steps by two because names and values alternate. The returned pointer belongs to expat and is
// valid only during the start callback.
const char* xml_attribute(const char** attributes, const char* name) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0)
      return a[1];
  }
  return nullptr;
}

// The C callbacks: each hands its event to the handler and turns any
// exception into a stopped parser, so that nothing unwinds through expat.
struct XmlStream::Callbacks {
  template <class F>
  static void guarded(void* data, F&& f) {
    auto* self = static_cast<XmlStream*>(data);
    // Expat may still deliver an event after it is stopped; the handler must not see it, and the
    // first exception must not be overwritten.
    if (self->error_)
      return;
    ++self->events_;
    try {
      f(*self);
    } catch (...) {
      self->error_ = std::current_exception();
      XML_StopParser(as_parser(self->parser_), XML_FALSE);
    }
  }

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](XmlStream& s) {
      // The root element has depth 1, so 128 open elements pass and the 129th is refused before
      // the handler hears of it.
      if (++s.depth_ > MAX_DEPTH) {
        throw core::WordedFileError(
            fmt::format(
                "The XLSX workbook part {} nests elements more than {} deep; it is refused.",
                s.part_, MAX_DEPTH),
            {{"transactions.file_error.workbook_too_deep",
              {{"part", s.part_}, {"limit", static_cast<std::int64_t>(MAX_DEPTH)}}}});
      }
      s.handler_.start(local_name(name), attributes);
    });
  }
  static void end(void* data, const XML_Char* name) {
    guarded(data, [&](XmlStream& s) {
      --s.depth_;
      s.handler_.end(local_name(name));
    });
  }
  static void text(void* data, const XML_Char* piece, int length) {
    guarded(data, [&](XmlStream& s) {
      s.handler_.text(std::string_view(piece, static_cast<std::size_t>(length)));
    });
  }
  static void declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    guarded(data, [&](XmlStream& s) {
      // A declaration that names no encoding leaves `utf8_` as it was. "UTF-8" matches once
      // lowered; "ISO-8859-1" does not, and turns the UTF-8 check off.
      if (encoding != nullptr && core::ascii_lower(encoding) != "utf-8")
        s.utf8_ = false;
    });
  }
  static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    guarded(data, [&](XmlStream& s) -> void { throw workbook_doctype_error(s.part_); });
  }
  // Text nobody reads, comments and processing instructions only show that
  // input is moving.
  static void skip_text(void* data, const XML_Char*, int) {
    ++static_cast<XmlStream*>(data)->events_;
  }
  static void comment(void* data, const XML_Char*) {
    guarded(data, [](XmlStream&) {});
  }
  static void instruction(void* data, const XML_Char*, const XML_Char*) {
    guarded(data, [](XmlStream&) {});
  }
};

XmlStream::XmlStream(std::string part, Reader reader, XmlHandler& handler, std::uint64_t max_bytes)
    : part_(std::move(part)),
      reader_(std::move(reader)),
      handler_(handler),
      max_bytes_(max_bytes),
      buffer_(std::make_unique<char[]>(CHUNK_BYTES)) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr)
    throw RuntimeError("Failed to create an XML parser for " + part_);
  parser_ = p;
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, &Callbacks::start, &Callbacks::end);
  // The handler is asked once, here, so a later change of its answer has no effect. Skipped text
  // is still counted as events, or a long run of it would look like one endless token.
  XML_SetCharacterDataHandler(p, handler_.wants_text() ? &Callbacks::text : &Callbacks::skip_text);
  XML_SetXmlDeclHandler(p, &Callbacks::declaration);
  XML_SetStartDoctypeDeclHandler(p, &Callbacks::doctype);
  XML_SetCommentHandler(p, &Callbacks::comment);
  XML_SetProcessingInstructionHandler(p, &Callbacks::instruction);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() {
  XML_ParserFree(as_parser(parser_));
}

void XmlStream::pause() {
  XML_StopParser(as_parser(parser_), XML_TRUE);
}

bool XmlStream::resume() {
  for (;;) {
    XML_Status status = XML_STATUS_OK;
    // A pause can leave part of the last buffer unparsed, so expat finishes that before the reader
    // is asked for more. The chunk passed on is empty because the UTF-8 checker has already had
    // those bytes.
    if (suspended_) {
      suspended_ = false;
      status = XML_ResumeParser(as_parser(parser_));
      finish_call(status, {});
    } else {
      if (done_)
        return false;
      const std::size_t got = reader_(buffer_.get(), CHUNK_BYTES);
      bytes_ += got;
      check_bytes();
      final_ = got == 0;
      const std::string_view chunk(buffer_.get(), got);
      if (first_chunk_ && got >= 2) {
        // A UTF-16 part starts with its byte-order mark or with "<" as
        // two bytes.
        const auto b0 = static_cast<unsigned char>(chunk[0]);
        const auto b1 = static_cast<unsigned char>(chunk[1]);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || (b0 == 0 && b1 == '<') ||
            (b0 == '<' && b1 == 0))
          utf8_ = false;
      }
      // The empty final call tells expat that the input has ended; an unclosed element or an empty
      // part is reported as an error then.
      status = XML_Parse(as_parser(parser_), chunk.data(), static_cast<int>(got),
                         final_ ? XML_TRUE : XML_FALSE);
      finish_call(status, chunk);
    }
    if (status == XML_STATUS_SUSPENDED) {
      suspended_ = true;
      return true;
    }
    // A token that runs on over many buffers is held whole by the parser.
    if (events_ == events_before_) {
      // Buffers are counted whole: 17 in a row without an event make 1114112 bytes, exactly the
      // bound, and the 18th raises the error.
      stalled_bytes_ += CHUNK_BYTES;
      if (stalled_bytes_ > MAX_TOKEN_BYTES + CHUNK_BYTES) {
        throw core::WordedFileError(
            fmt::format(
                "The XLSX workbook part {} holds an XML token longer than {} bytes; it is refused.",
                part_, MAX_TOKEN_BYTES),
            {{"transactions.file_error.workbook_long_token",
              {{"part", part_}, {"limit", static_cast<std::int64_t>(MAX_TOKEN_BYTES)}}}});
      }
    } else {
      stalled_bytes_ = 0;
      events_before_ = events_;
    }
    if (final_) {
      done_ = true;
      return false;
    }
  }
}

void XmlStream::check_bytes() {
  // Runs before the new bytes are parsed; a total equal to the limit still passes.
  if (bytes_ > max_bytes_) {
    throw core::WordedFileError(
        fmt::format(
            "The XLSX workbook part {} inflates beyond the limit of {} bytes; it is refused.",
            part_, max_bytes_),
        {{"transactions.file_error.workbook_too_large",
          {{"part", part_}, {"limit", static_cast<std::int64_t>(max_bytes_)}}}});
  }
}

void XmlStream::finish_call(int status, std::string_view chunk) {
  // Comes before the status check, since expat itself would report just an aborted parse and hide
  // the cause.
  if (error_)
    std::rethrow_exception(error_);
  // The text is checked once the declaration has been seen: a part meant to
  // be UTF-8 that is not gets its own error rather than a syntax error.
  if (!chunk.empty()) {
    if (first_chunk_) {
      first_chunk_ = false;
      if (utf8_)
        utf8_checker_ = std::make_unique<Utf8Checker>(part_);
    }
    if (utf8_checker_)
      utf8_checker_->feed(chunk);
  }
  // A paused last call still has events to deliver, so the closing check waits for the call that
  // completes it.
  if (final_ && utf8_checker_ && status != XML_STATUS_SUSPENDED)
    utf8_checker_->finish();
  if (status == XML_STATUS_ERROR)
    fail_xml();
}

void XmlStream::fail_xml() {
  XML_Parser p = as_parser(parser_);
  // Expat counts lines from 1 but columns from 0, hence the + 1.
  const std::string detail =
      fmt::format("{}: {} at line {}, column {}", part_, XML_ErrorString(XML_GetErrorCode(p)),
                  XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p) + 1);
  throw core::WordedFileError("The XLSX workbook is damaged: " + detail,
                              {{"transactions.file_error.workbook_damaged", {{"detail", detail}}}});
}

}  // namespace kelvo::io
