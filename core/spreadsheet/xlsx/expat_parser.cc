#include "core/spreadsheet/xlsx/expat_parser.h"

#include <expat.h>

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/utf8_converter.h"
#include "core/spreadsheet/xlsx/encoding.h"

namespace tarivo::xlsx {

namespace {

// Chunks of 64 KiB keep the per-call overhead of libzip and expat small against the parse, and
// the one buffer they go through small enough that allocators serve it from their pools rather
// than mapping fresh pages for it (which sanitizer builds do for every larger block).
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// One expat parse of a part, turning handler exceptions into a stopped parser so that no
// exception unwinds through expat's C frames.
class ExpatRun {
 public:
  ExpatRun(std::string_view part, const ReadBytes& read, std::vector<char>& buffer,
           XmlHandler& handler)
      : part_(part), read_(read), buffer_(buffer), handler_(handler) {
    if (buffer_.size() < CHUNK_BYTES) buffer_.resize(CHUNK_BYTES);
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &ExpatRun::start, &ExpatRun::end);
    XML_SetCharacterDataHandler(parser_, &ExpatRun::text);
    XML_SetStartDoctypeDeclHandler(parser_, &ExpatRun::doctype);
    XML_SetEntityDeclHandler(parser_, &ExpatRun::entity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~ExpatRun() { XML_ParserFree(parser_); }
  ExpatRun(const ExpatRun&) = delete;
  ExpatRun& operator=(const ExpatRun&) = delete;

  void parse() {
    std::size_t got = read_chunk();
    const PartEncoding encoding = choose_encoding(part_, std::string_view(buffer_.data(), got));
    if (!encoding.convert_from.empty()) {
      feed_converted(encoding.convert_from, got);
      return;
    }
    if (encoding.parser_encoding != nullptr) XML_SetEncoding(parser_, encoding.parser_encoding);
    for (;;) {
      // Expat parses straight from the package's one buffer and copies only a token that a chunk
      // cuts, so no part allocates a buffer of its own.
      feed(std::string_view(buffer_.data(), got), got == 0);
      if (got == 0) return;
      got = read_chunk();
    }
  }

 private:
  // Reads the next chunk into the buffer; 0 at the end of the part.
  std::size_t read_chunk() { return read_(buffer_.data(), CHUNK_BYTES); }

  // Feeds a part in an encoding expat does not read itself, converting it to UTF-8 chunk by
  // chunk; the buffer holds the part's first `got` bytes.
  void feed_converted(const std::string& from, std::size_t got) {
    Utf8Converter converter(part_, from);
    XML_SetEncoding(parser_, "UTF-8");
    std::string utf8;
    for (;;) {
      converter.convert(std::string_view(buffer_.data(), got), got == 0, utf8);
      feed(utf8, got == 0);
      if (got == 0) return;
      got = read_chunk();
    }
  }

  // Parses `bytes`. Throws what a handler threw, the doctype and depth messages, and
  // MALFORMED_XML_MESSAGE.
  void feed(std::string_view bytes, bool last) {
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0) ==
        XML_STATUS_OK) {
      return;
    }
    if (failure_) std::rethrow_exception(failure_);
    // Damaged compressed data usually shows first as malformed XML; reading the rest of the
    // part lets its checksum name the real fault.
    while (read_chunk() > 0) {
    }
    throw Error(fill_message(MALFORMED_XML_MESSAGE,
                             {part_, std::to_string(XML_GetCurrentLineNumber(parser_)),
                              XML_ErrorString(XML_GetErrorCode(parser_))}));
  }

  template <typename F>
  void guarded(F&& f) {
    if (failure_) return;
    try {
      f();
    } catch (...) {
      failure_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  void fail(std::string message) {
    failure_ = std::make_exception_ptr(Error(std::move(message)));
    XML_StopParser(parser_, XML_FALSE);
  }

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<ExpatRun*>(data);
    if (self->failure_) return;
    if (++self->depth_ > MAX_XML_DEPTH) {
      self->fail(fill_message(TOO_DEEP_MESSAGE, {self->part_, std::to_string(MAX_XML_DEPTH)}));
      return;
    }
    self->guarded([&] { self->handler_.on_start(local_name(name), attributes); });
  }

  static void end(void* data, const XML_Char* name) {
    auto* self = static_cast<ExpatRun*>(data);
    --self->depth_;
    self->guarded([&] { self->handler_.on_end(local_name(name)); });
  }

  static void text(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<ExpatRun*>(data);
    if (!self->handler_.wants_text()) return;
    self->guarded(
        [&] { self->handler_.on_text(std::string_view(text, static_cast<std::size_t>(length))); });
  }

  static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* self = static_cast<ExpatRun*>(data);
    if (!self->failure_) self->fail(fill_message(DOCTYPE_MESSAGE, {self->part_}));
  }

  static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                     const XML_Char*, const XML_Char*, const XML_Char*) {
    doctype(data, nullptr, nullptr, nullptr, 0);
  }

  std::string_view part_;
  const ReadBytes& read_;
  std::vector<char>& buffer_;
  XmlHandler& handler_;
  XML_Parser parser_ = nullptr;
  int depth_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

void parse_with_expat(std::string_view part, const ReadBytes& read, std::vector<char>& buffer,
                      XmlHandler& handler) {
  ExpatRun(part, read, buffer, handler).parse();
}

}  // namespace tarivo::xlsx
