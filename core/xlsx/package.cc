/*
 * Opens an xlsx package, a zip archive, from a file or from memory through libzip, checking its
 * first bytes before libzip sees them, and indexes the entries under a key that lowercases ASCII
 * letters and turns backslashes into slashes. Each part is parsed by streaming its inflated bytes
 * in 64 KiB chunks to an XmlHandler. The fast scanner is tried first when it is on and the handler
 * can restart; expat is used otherwise, or as the fallback. Every read goes through read_part,
 * which keeps the inflated_ total shared by all parts, checks each part's compression ratio and
 * reports progress. Relationship parts are found beside their source part, and their targets are
 * resolved to package paths.
 */
#include "core/xlsx/package.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "core/error.h"
#include "core/xlsx/encoding.h"
#include "core/xlsx/messages.h"
#include "core/xlsx/xml_scanner.h"

namespace tarivo::xlsx {

namespace {

// Chunks of 64 KiB keep the per-call overhead of libzip and the parsers small against the parse,
// and the one buffer they go through small enough that allocators serve it from their pools
// rather than mapping fresh pages for it (which sanitizer builds do for every larger block).
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

constexpr std::array<unsigned char, 8> OLE2_MAGIC = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};

// A truncated OLE2 file still starts with the first four bytes of its magic.
bool is_ole2(std::span<const unsigned char> head) {
  // Only the first four of OLE2_MAGIC's bytes are compared.
  return head.size() >= 4 && std::memcmp(head.data(), OLE2_MAGIC.data(), 4) == 0;
}

bool starts_like_zip(std::span<const unsigned char> head) {
  // Two bytes are enough for throw_open_failure to tell a zip that libzip could not read (reported
  // as truncated) from a file that is not a zip at all.
  return head.size() >= 2 && head[0] == 'P' && head[1] == 'K';
}

std::string lookup_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c == '\\') c = '/';
    // Only ASCII letters are lowered, and other bytes are kept. For example, "/XL\Workbook.xml"
    // gives "xl/workbook.xml", and a name of slashes alone gives the empty key.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key.push_back(c);
  }
  std::size_t start = key.find_first_not_of('/');
  return start == std::string::npos ? std::string() : key.substr(start);
}

std::string libzip_reason(zip_error_t* error) { return zip_error_strerror(error); }

[[noreturn]] void throw_open_failure(zip_error_t* error, std::span<const unsigned char> head) {
  // ZIP_ER_NOZIP means libzip found no zip structure. The head decides which of the two messages
  // fits.
  if (zip_error_code_zip(error) == ZIP_ER_NOZIP) {
    throw Error(std::string(starts_like_zip(head) ? TRUNCATED_ZIP_MESSAGE : NOT_A_ZIP_MESSAGE));
  }
  throw Error(fill_message(DAMAGED_ZIP_MESSAGE, {libzip_reason(error)}));
}

// Checks the first bytes before libzip sees the file, so legacy and encrypted workbooks get their
// own message instead of "not a zip".
void check_head(std::span<const unsigned char> head) {
  // OLE2 is checked first because such files do not start with "PK" and would otherwise get the
  // "not a zip" message.
  if (is_ole2(head)) throw Error(std::string(LEGACY_OR_ENCRYPTED_MESSAGE));
  if (!starts_like_zip(head)) throw Error(std::string(NOT_A_ZIP_MESSAGE));
}

// Runs one expat parse of a part, turning handler exceptions into a stopped parser so that no
// exception unwinds through expat's C frames.
class ExpatRun {
 public:
  ExpatRun(std::string_view part, XmlHandler& handler) : part_(part), handler_(handler) {
    // Passing no encoding lets expat follow the part's byte order mark or declaration unless
    // use_encoding sets one.
    parser_ = XML_ParserCreate(nullptr);
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &ExpatRun::start, &ExpatRun::end);
    XML_SetCharacterDataHandler(parser_, &ExpatRun::text);
    // Any DOCTYPE or entity declaration stops the parse with an error. With parameter entity
    // parsing set to never, no external DTD is read.
    XML_SetStartDoctypeDeclHandler(parser_, &ExpatRun::doctype);
    XML_SetEntityDeclHandler(parser_, &ExpatRun::entity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~ExpatRun() { XML_ParserFree(parser_); }
  ExpatRun(const ExpatRun&) = delete;
  ExpatRun& operator=(const ExpatRun&) = delete;

  // Reads the part as `encoding`, whatever its declaration says; before the first feed.
  void use_encoding(const char* encoding) { XML_SetEncoding(parser_, encoding); }

  // Parses `bytes`, held by the caller; false when the XML is malformed. Handler failures are
  // thrown.
  bool feed(std::string_view bytes, bool last) {
    // XML_Parse also reports an error when a handler has called XML_StopParser. failure_ tells the
    // two cases apart: a stored exception is rethrown, and otherwise the XML itself was malformed.
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0) ==
        XML_STATUS_OK) {
      return true;
    }
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }

  std::string malformed_message() const {
    return fill_message(MALFORMED_XML_MESSAGE,
                        {part_, std::to_string(XML_GetCurrentLineNumber(parser_)),
                         XML_ErrorString(XML_GetErrorCode(parser_))});
  }

 private:
  template <typename F>
  void guarded(F&& f) {
    // Once one callback has failed, later callbacks do nothing, so the exception that is rethrown
    // is always the first one.
    if (failure_) return;
    try {
      f();
    } catch (...) {
      failure_ = std::current_exception();
      // XML_FALSE makes the stop final, so XML_Parse returns an error and feed rethrows failure_.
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
    // depth_ is raised before the test, so the first element nested deeper than MAX_XML_DEPTH
    // fails without reaching the handler.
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
    // A handler that does not want text skips the try block and the string_view for each run of
    // characters.
    if (!self->handler_.wants_text()) return;
    self->guarded(
        [&] { self->handler_.on_text(std::string_view(text, static_cast<std::size_t>(length))); });
  }

  static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* self = static_cast<ExpatRun*>(data);
    // The failure_ check keeps an earlier failure's message from being replaced.
    if (!self->failure_) self->fail(fill_message(DOCTYPE_MESSAGE, {self->part_}));
  }

  static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                     const XML_Char*, const XML_Char*, const XML_Char*) {
    // Entity declarations get the same message as a DOCTYPE.
    doctype(data, nullptr, nullptr, nullptr, 0);
  }

  // part_ only views the name, so the caller's string must outlive the run.
  std::string_view part_;
  XmlHandler& handler_;
  XML_Parser parser_ = nullptr;
  int depth_ = 0;
  std::exception_ptr failure_;
};

// Reads a relationship part.
class RelationshipsHandler : public XmlHandler {
 public:
  explicit RelationshipsHandler(std::string_view source) : source_(source) {}

  void on_start(std::string_view name, const char** attributes) override {
    // Once MAX_LIST_ENTRIES relationships are kept, later ones are ignored without an error.
    if (name != "Relationship" || relationships.size() == MAX_LIST_ENTRIES) return;
    const char* id = find_attribute(attributes, "Id");
    const char* type = find_attribute(attributes, "Type");
    const char* target = find_attribute(attributes, "Target");
    const char* mode = find_attribute(attributes, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) return;
    // External targets point outside the package, so they are not kept as parts.
    if (mode != nullptr && std::string_view(mode) == "External") return;
    // Targets are resolved against source_, the part that owns the relationships, not against the
    // .rels file itself.
    relationships.push_back({id, type, resolve_target(source_, target)});
  }
  void on_end(std::string_view) override {}
  void on_text(std::string_view) override {}

  std::vector<Relationship> relationships;

 private:
  std::string_view source_;
};

// Feeds a part in an encoding the parser does not read itself, converting it to UTF-8 chunk by
// chunk; `first` holds the part's first `got` bytes.
template <typename ReadChunk, typename Fail>
void feed_converted(std::string_view part, const std::string& from, const void* first, int got,
                    ReadChunk& read_chunk, ExpatRun& run, Fail& fail_malformed) {
  Utf8Converter converter(part, from);
  // The converter always yields UTF-8, whatever the part declares, so expat is told to read UTF-8.
  run.use_encoding("UTF-8");
  std::vector<char> raw(CHUNK_BYTES);
  // The first chunk was already read to choose the encoding, so it is copied in rather than read
  // again.
  std::memcpy(raw.data(), first, static_cast<std::size_t>(got));
  std::string utf8;
  for (;;) {
    // got == 0 marks the last call, so the converter flushes what it holds and expat gets last ==
    // true. An empty part is therefore one final feed.
    converter.convert(std::string_view(raw.data(), static_cast<std::size_t>(got)), got == 0, utf8);
    if (!run.feed(utf8, got == 0)) fail_malformed();
    if (got == 0) return;
    got = read_chunk(raw.data());
  }
}

}  // namespace

bool is_relationship_type(std::string_view type, std::string_view kind) {
  // The kind must follow a '/'. For example, ".../relationships/worksheet" with kind "worksheet"
  // matches, while "xworksheet", or a type that equals the kind, does not.
  if (type.size() <= kind.size()) return false;
  return type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

std::string resolve_target(std::string_view source, std::string_view target) {
  std::string path;
  // A target starting with a slash is taken from the package root. Any other target is relative to
  // the source's folder, so "worksheets/sheet1.xml" from "xl/workbook.xml" gives
  // "xl/worksheets/sheet1.xml".
  if (!target.empty() && (target.front() == '/' || target.front() == '\\')) {
    path = std::string(target);
  } else {
    std::size_t slash = source.find_last_of("/\\");
    path =
        slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash + 1));
    path += target;
  }
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find_first_of("/\\");
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty and "." segments drop doubled, leading and trailing slashes.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // ".." above the root is dropped, so the result never climbs out. For example,
      // "xl/drawings/../../../media/a.png" gives "media/a.png".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string resolved;
  for (std::string_view segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  return resolved;
}

std::string relationships_part(std::string_view part) {
  std::size_t slash = part.find_last_of('/');
  // Only '/' is looked for here. For example, "xl/workbook.xml" gives
  // "xl/_rels/workbook.xml.rels", and a root part "a.xml" gives "_rels/a.xml.rels".
  std::string_view folder = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

struct Package::Zip {
  zip_t* archive = nullptr;
  ~Zip() {
    // zip_discard closes the archive without writing anything back.
    if (archive != nullptr) zip_discard(archive);
  }
};

Package::Package(std::unique_ptr<Zip> zip) : zip_(std::move(zip)) {
  zip_int64_t count = zip_get_num_entries(zip_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_RAW gives the name bytes as stored, with no conversion. An entry whose name
    // cannot be read is left out of the index.
    const char* name = zip_get_name(zip_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    // The first entry of a name wins, as the central directory lists it.
    parts_.try_emplace(lookup_key(name), static_cast<std::uint64_t>(i));
  }
}

Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::open_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // errno is saved before any other call can change it.
    int code = errno;
    throw Error(
        fill_message(CANNOT_OPEN_MESSAGE, {path.string(), std::generic_category().message(code)}));
  }
  std::array<unsigned char, 8> head{};
  std::size_t got = std::fread(head.data(), 1, head.size(), file);
  // A short read without an error means a file shorter than eight bytes, and check_head judges the
  // bytes there are.
  if (got < head.size() && std::ferror(file)) {
    int code = errno;
    std::fclose(file);
    throw Error(
        fill_message(CANNOT_OPEN_MESSAGE, {path.string(), std::generic_category().message(code)}));
  }
  std::span<const unsigned char> bytes(head.data(), got);
  try {
    check_head(bytes);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  zip_error_t error;
  zip_error_init(&error);
  // Offset 0 and length -1 take the whole file.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  // Once made, the source owns the file and closes it.
  if (source == nullptr) std::fclose(file);
  return open_source(source, &error, bytes);
}

Package Package::open_memory(std::span<const std::byte> bytes) {
  std::span<const unsigned char> head(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      std::min<std::size_t>(bytes.size(), 8));
  check_head(head);
  zip_error_t error;
  zip_error_init(&error);
  // With freep set to 0, libzip does not free the bytes; they stay the caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  return open_source(source, &error, head);
}

Package Package::open_source(zip_source_t* source, zip_error_t* error,
                             std::span<const unsigned char> head) {
  // Fini finishes the error on every way out, including each throw, after the message has been
  // built from it.
  struct Fini {
    zip_error_t* e;
    ~Fini() { zip_error_fini(e); }
  } fini{error};
  if (source == nullptr) throw Error(fill_message(DAMAGED_ZIP_MESSAGE, {libzip_reason(error)}));
  auto zip = std::make_unique<Zip>();
  zip->archive = zip_open_from_source(source, ZIP_RDONLY, error);
  if (zip->archive == nullptr) {
    // The failed open leaves the source to this code, which frees it before throwing.
    zip_source_free(source);
    throw_open_failure(error, head);
  }
  return Package(std::move(zip));
}

bool Package::has_part(std::string_view part) const { return parts_.contains(lookup_key(part)); }

std::uint64_t Package::size_hint(std::string_view part) const {
  auto found = parts_.find(lookup_key(part));
  if (found == parts_.end()) return 0;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_->archive, found->second, 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
    return 0;
  }
  // For example, a 10-byte entry that declares 1 GiB is hinted at 10 × MAX_INFLATE_RATIO +
  // RATIO_FREE_BYTES at most. A missing part, or a stat without both sizes, gives 0.
  return std::min(
      {stat.size, stat.comp_size * MAX_INFLATE_RATIO + RATIO_FREE_BYTES, MAX_INFLATED_BYTES});
}

void Package::refuse_oversized(std::initializer_list<std::string_view> parts) const {
  // Starting from inflated_ makes the check count what earlier parts inflated as well as what the
  // named parts declare.
  std::uint64_t declared = inflated_;
  for (std::string_view part : parts) {
    auto found = parts_.find(lookup_key(part));
    if (found == parts_.end()) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_->archive, found->second, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      continue;
    }
    // Saturates: declared sizes may be anything up to 2^64 - 1.
    declared += std::min<std::uint64_t>(stat.size, MAX_INFLATED_BYTES + 1);
  }
  if (declared > MAX_INFLATED_BYTES) {
    throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
  }
}

void Package::parse(std::string_view part, XmlHandler& handler) {
  auto found = parts_.find(lookup_key(part));
  if (found == parts_.end()) {
    throw Error(fill_message(MISSING_PART_MESSAGE, {part}));
  }
  // This refuses by declared size before anything is inflated. read_part checks again against the
  // bytes actually read.
  refuse_oversized({part});
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_->archive, found->second, 0, &stat) != 0) {
    throw Error(fill_message(UNREADABLE_PART_MESSAGE, {part, zip_strerror(zip_->archive)}));
  }
  // A missing compressed size counts as 0, and then read_part refuses the part once it grows past
  // RATIO_FREE_BYTES.
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
  // buffer_ is kept across parses, so it grows only once.
  if (buffer_.size() < CHUNK_BYTES) buffer_.resize(CHUNK_BYTES);

  // Only a restartable handler can be given to the scanner, because a fallback replays the whole
  // part into the same handler.
  if (fast_scanner_ && handler.restartable()) {
    const std::uint64_t inflated_before = inflated_;
    zip_file_t* file = open_part(found->second, part);
    struct Closer {
      zip_file_t* f;
      ~Closer() { zip_fclose(f); }
    } closer{file};
    std::uint64_t part_bytes = 0;
    const ReadBytes read = [&](char* buffer, std::size_t size) {
      return read_part(file, part, compressed, &part_bytes, buffer, size);
    };
    if (scan_xml(read, buffer_, handler)) return;
    // Expat reads the part again from its beginning, so what the scanner inflated is not counted
    // twice against the bound.
    inflated_ = inflated_before;
    // The scanner's stream is closed as this block ends, and expat then opens a fresh one from the
    // entry's start.
    handler.restart();
  }
  parse_with_expat(found->second, part, compressed, handler);
}

zip_file_t* Package::open_part(std::uint64_t index, std::string_view part) {
  zip_file_t* file = zip_fopen_index(zip_->archive, index, 0);
  if (file == nullptr) {
    throw Error(fill_message(UNREADABLE_PART_MESSAGE, {part, zip_strerror(zip_->archive)}));
  }
  return file;
}

std::size_t Package::read_part(zip_file_t* file, std::string_view part, std::uint64_t compressed,
                               std::uint64_t* part_bytes, char* buffer, std::size_t size) {
  // A negative count is libzip's read error, such as damaged compressed data.
  const zip_int64_t got = zip_fread(file, buffer, size);
  if (got < 0) {
    throw Error(fill_message(UNREADABLE_PART_MESSAGE,
                             {part, zip_error_strerror(zip_file_get_error(file))}));
  }
  *part_bytes += static_cast<std::uint64_t>(got);
  inflated_ += static_cast<std::uint64_t>(got);
  // Progress is reported only when the capped count grows. Once a fallback resets inflated_, no
  // report comes again until the earlier high-water mark is passed, so reports never go back.
  if (progress_ && got > 0) {
    const std::uint64_t done = std::min(inflated_, progress_total_);
    if (done > progress_reported_) {
      progress_reported_ = done;
      progress_(done, progress_total_);
    }
  }
  // This bound counts all parts read through this package, not just the current one.
  if (inflated_ > MAX_INFLATED_BYTES) {
    throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
  }
  // Dividing avoids overflow in compressed × ratio. For example, with 1,000 compressed bytes, the
  // part fails once it passes both RATIO_FREE_BYTES and 1,000 × MAX_INFLATE_RATIO inflated bytes.
  if (*part_bytes > RATIO_FREE_BYTES && *part_bytes / MAX_INFLATE_RATIO > compressed) {
    throw Error(fill_message(ZIP_BOMB_MESSAGE, {part, std::to_string(MAX_INFLATE_RATIO)}));
  }
  return static_cast<std::size_t>(got);
}

void Package::parse_with_expat(std::uint64_t index, std::string_view part, std::uint64_t compressed,
                               XmlHandler& handler) {
  zip_file_t* file = open_part(index, part);
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{file};

  ExpatRun run(part, handler);
  std::uint64_t part_bytes = 0;
  // Reads the next chunk into `buffer` under the bounds; 0 at the end of the part.
  auto read_chunk = [&](void* buffer) {
    return static_cast<int>(
        read_part(file, part, compressed, &part_bytes, static_cast<char*>(buffer), CHUNK_BYTES));
  };
  auto fail_malformed = [&] {
    // Damaged compressed data usually shows first as malformed XML; reading the rest of the
    // part lets its checksum name the real fault.
    while (read_chunk(buffer_.data()) > 0) {
    }
    throw Error(run.malformed_message());
  };
  int got = read_chunk(buffer_.data());
  const PartEncoding encoding =
      choose_encoding(part, std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
  if (!encoding.convert_from.empty()) {
    feed_converted(part, encoding.convert_from, buffer_.data(), got, read_chunk, run,
                   fail_malformed);
    return;
  }
  // A null parser_encoding leaves expat to detect the encoding itself.
  if (encoding.parser_encoding != nullptr) run.use_encoding(encoding.parser_encoding);
  for (;;) {
    // Expat parses straight from the package's one buffer and copies only a token that a chunk
    // cuts, so no part allocates a buffer of its own.
    if (!run.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(got)), got == 0)) {
      fail_malformed();
    }
    // The final empty feed with last set lets expat report a document that ends too early.
    if (got == 0) return;
    got = read_chunk(buffer_.data());
  }
}

void Package::report_progress(ProgressCallback progress, std::uint64_t total) {
  // The total is in inflated bytes over every part parsed afterwards, and reports are capped at
  // it.
  progress_ = std::move(progress);
  progress_total_ = total;
}

std::vector<Relationship> Package::relationships(std::string_view part, bool required) {
  std::string rels = relationships_part(part);
  // A missing optional relationships part gives an empty list. A missing required one makes parse
  // throw its missing-part error.
  if (!required && !has_part(rels)) return {};
  RelationshipsHandler handler(part);
  parse(rels, handler);
  return std::move(handler.relationships);
}

std::string Package::read_start(std::string_view part, std::size_t max_bytes) {
  auto found = parts_.find(lookup_key(part));
  if (found == parts_.end()) return {};
  // read_start skips parse's bounds, the inflated_ total and progress. It gives an empty text when
  // the part is missing, cannot be opened or fails to read.
  zip_file_t* file = zip_fopen_index(zip_->archive, found->second, 0);
  if (file == nullptr) return {};
  std::string text(max_bytes, '\0');
  const zip_int64_t got = zip_fread(file, text.data(), max_bytes);
  zip_fclose(file);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

}  // namespace tarivo::xlsx
