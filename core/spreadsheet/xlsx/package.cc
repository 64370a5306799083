/*
 * Opens a workbook's zip archive through libzip, from a file stream or from bytes the caller
 * holds, after checking that the first bytes look like a zip. It maps each entry's normalized name
 * (ASCII lowercase, '\' as '/', leading slashes dropped) to its index, and every lookup goes
 * through that map. find, parse and read_start hold Zip's mutex around their libzip calls on the
 * shared archive. parse() checks declared sizes and opens a PartStream; for a restartable handler
 * it tries the fast scanner first, and if the scanner declines it rewinds the stream and hands it
 * to expat.
 */
#include "core/spreadsheet/xlsx/package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xlsx/expat_parser.h"
#include "core/spreadsheet/xlsx/xml_scanner.h"
#include "core/utf8.h"

namespace tarivo::xlsx {

namespace {

// Only the two-byte 'PK' signature is tested; a head shorter than two bytes counts as no zip.
bool starts_like_zip(std::span<const unsigned char> head) {
  return head.size() >= 2 && head[0] == 'P' && head[1] == 'K';
}

// Example: "\\XL\\Styles.xml" becomes "xl/styles.xml"; a name made only of slashes becomes "".
std::string lookup_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    key.push_back(c == '\\' ? '/' : ascii_lower(c));
  }
  std::size_t start = key.find_first_not_of('/');
  return start == std::string::npos ? std::string() : key.substr(start);
}

std::string libzip_reason(zip_error_t* error) { return zip_error_strerror(error); }

// libzip's no-zip verdict is reported as truncated when the head still starts with PK, otherwise
// as not a zip; any other libzip error is reported as damaged, with libzip's own reason.
[[noreturn]] void throw_open_failure(zip_error_t* error, std::span<const unsigned char> head) {
  if (zip_error_code_zip(error) == ZIP_ER_NOZIP) {
    throw Error(std::string(starts_like_zip(head) ? TRUNCATED_ZIP_MESSAGE : NOT_A_ZIP_MESSAGE));
  }
  throw Error(fill_message(DAMAGED_ZIP_MESSAGE, {libzip_reason(error)}));
}

// Checks the first bytes before libzip sees the file.
void check_head(std::span<const unsigned char> head) {
  if (!starts_like_zip(head)) throw Error(std::string(NOT_A_ZIP_MESSAGE));
}

}  // namespace

struct Package::Zip {
  zip_t* archive = nullptr;
  // Held by every call into libzip for the archive, which parts read on two threads share.
  std::mutex lock;
  ~Zip() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// Entries whose name libzip cannot give are skipped, and names equal after normalization keep the
// lower index.
Package::Package(std::unique_ptr<Zip> zip) : zip_(std::move(zip)) {
  zip_int64_t count = zip_get_num_entries(zip_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    // The first entry of a name wins, as the central directory lists it.
    parts_.try_emplace(lookup_key(name), static_cast<std::uint64_t>(i));
  }
}

Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::open_file(WorkbookFile file) {
  std::span<const unsigned char> head(reinterpret_cast<const unsigned char*>(file.head().data()),
                                      file.head().size());
  check_head(head);
  // libzip reads the stream from its start, not from where reading the head left it.
  std::FILE* stream = file.release();
  std::rewind(stream);
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 make the source cover the whole file.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  // Once made, the source owns the stream and closes it.
  if (source == nullptr) std::fclose(stream);
  return open_source(source, &error, head);
}

Package Package::open_memory(std::span<const std::byte> bytes) {
  std::span<const unsigned char> head(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      std::min<std::size_t>(bytes.size(), 8));
  check_head(head);
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 libzip does not free the bytes, which is why they must outlive the package.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  return open_source(source, &error, head);
}

Package Package::open_source(zip_source_t* source, zip_error_t* error,
                             std::span<const unsigned char> head) {
  // Finishes `error` on every exit, throws included, after any message has been built from it.
  struct Fini {
    zip_error_t* e;
    ~Fini() { zip_error_fini(e); }
  } fini{error};
  if (source == nullptr) throw Error(fill_message(DAMAGED_ZIP_MESSAGE, {libzip_reason(error)}));
  auto zip = std::make_unique<Zip>();
  zip->archive = zip_open_from_source(source, ZIP_RDONLY, error);
  if (zip->archive == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here; a successful one
    // passes it to the archive.
    zip_source_free(source);
    throw_open_failure(error, head);
  }
  return Package(std::move(zip));
}

std::optional<std::uint64_t> Package::index_of(std::string_view part) const {
  auto found = parts_.find(lookup_key(part));
  if (found == parts_.end()) return std::nullopt;
  return found->second;
}

std::optional<Package::Entry> Package::find(std::string_view part) const {
  const std::optional<std::uint64_t> index = index_of(part);
  if (!index) return std::nullopt;
  Entry entry;
  entry.index = *index;
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::lock_guard hold(zip_->lock);
  // A failed stat still yields an entry, with stated false, so parse() reports the part as
  // unreadable rather than missing.
  if (zip_stat_index(zip_->archive, *index, 0, &stat) != 0) return entry;
  entry.stated = true;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) entry.size = stat.size;
  if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0) entry.compressed = stat.comp_size;
  return entry;
}

bool Package::has_part(std::string_view part) const { return index_of(part).has_value(); }

std::uint64_t Package::size_hint(std::string_view part) const {
  const std::optional<Entry> entry = find(part);
  // Example: a declared size of 1 GiB and a compressed size of 1 MiB give min(1 GiB, 200 MiB + 16
  // MiB, 1 GiB) = 216 MiB.
  if (!entry || !entry->size || !entry->compressed) return 0;
  return std::min({*entry->size, *entry->compressed * MAX_INFLATE_RATIO + RATIO_FREE_BYTES,
                   MAX_INFLATED_BYTES});
}

void Package::refuse_oversized(std::initializer_list<std::string_view> parts) const {
  // Starts from what earlier parts already inflated, so the bound covers the whole read.
  std::uint64_t declared = tally_->inflated();
  for (std::string_view part : parts) {
    const std::optional<Entry> entry = find(part);
    if (!entry || !entry->size) continue;
    // Saturates: declared sizes may be anything up to 2^64 - 1.
    declared += std::min<std::uint64_t>(*entry->size, MAX_INFLATED_BYTES + 1);
  }
  InflateTally::require_within_bound(declared);
}

void Package::parse(std::string_view part, XmlHandler& handler) { parse(part, handler, buffer_); }

void Package::parse(std::string_view part, XmlHandler& handler, std::vector<char>& buffer) {
  const std::optional<Entry> entry = find(part);
  if (!entry) throw Error(fill_message(MISSING_PART_MESSAGE, {part}));
  // Refuses on declared size before any thread or inflate is started for the part.
  refuse_oversized({part});
  if (!entry->stated) {
    std::lock_guard hold(zip_->lock);
    // The lock is held because zip_strerror reads the archive's error state.
    throw Error(fill_message(UNREADABLE_PART_MESSAGE, {part, zip_strerror(zip_->archive)}));
  }
  PartStream stream({.archive = zip_->archive,
                     .lock = &zip_->lock,
                     .index = entry->index,
                     .name = part,
                     .compressed = entry->compressed.value_or(0)},
                    *tally_);
  // A handler that cannot restart goes straight to expat, since events the scanner delivered could
  // not be taken back.
  if (fast_scanner_ && handler.restartable()) {
    if (scan_xml(stream.reader(), buffer, handler)) return;
    // Expat reads the part again from its beginning, so what the scanner inflated is not counted
    // twice against the bound.
    stream.rewind();
    handler.restart();
  }
  parse_with_expat(part, stream.reader(), buffer, handler);
}

void Package::report_progress(ProgressCallback progress, std::uint64_t total) {
  tally_->report_progress(std::move(progress), total);
}

std::string Package::read_start(std::string_view part, std::size_t max_bytes) {
  const std::optional<std::uint64_t> index = index_of(part);
  if (!index) return {};
  std::lock_guard hold(zip_->lock);
  // Reads directly through libzip rather than through a PartStream, so these bytes do not count in
  // the tally; max_bytes alone limits them.
  zip_file_t* file = zip_fopen_index(zip_->archive, *index, 0);
  if (file == nullptr) return {};
  std::string text(max_bytes, '\0');
  const zip_int64_t got = zip_fread(file, text.data(), max_bytes);
  zip_fclose(file);
  // A negative result from zip_fread gives "".
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

}  // namespace tarivo::xlsx
