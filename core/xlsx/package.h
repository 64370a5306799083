// The zip package of a workbook: opening it, finding its parts, streaming a part through the XML
// parser under the bounds that keep hostile files harmless, and reading relationship parts.
// Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/progress.h"
#include "core/xlsx/xml_handler.h"

struct zip_error;
struct zip_file;
struct zip_source;

namespace tarivo::xlsx {

// The most inflated bytes one read takes from all parts together. A full worksheet of the
// largest catalogues (1,048,576 rows of code, description and rate) is about 150-300 MB of XML
// and its shared strings less than that, so 1 GiB leaves room while a zip bomb still stops
// within seconds and without memory growth (parts are streamed, never held).
inline constexpr std::uint64_t MAX_INFLATED_BYTES = std::uint64_t{1} << 30;
// Real parts compress at most about 25:1 (repetitive sheet XML); a part may inflate to
// MAX_INFLATE_RATIO times its compressed size once past RATIO_FREE_BYTES.
inline constexpr std::uint64_t MAX_INFLATE_RATIO = 200;
inline constexpr std::uint64_t RATIO_FREE_BYTES = std::uint64_t{16} << 20;
// Lists that grow with a part rather than with the catalogue (cell styles, number formats,
// sheets, relationships) keep at most this many entries: spreadsheet programs allow 64,000 cell
// styles, and workbooks hold a few sheets and relationships. Entries beyond are ignored, so a
// hostile part cannot make them grow with its size.
inline constexpr std::size_t MAX_LIST_ENTRIES = 65536;

// One relationship of a part: its id, type (full URI), and target as a part name, resolved against
// the source part. External targets are left out.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// True when `type` names a relationship kind ("worksheet", "sharedStrings") in the transitional
// or the Strict namespace: the URI's last path segment equals `kind`.
bool is_relationship_type(std::string_view type, std::string_view kind);

// The part `target` of a relationship of `source` names: relative targets resolve against the
// source's folder, absolute ones ("/xl/a.xml") against the package root; "." and ".." resolve.
//   resolve_target("xl/workbook.xml", "worksheets/sheet1.xml") == "xl/worksheets/sheet1.xml"
std::string resolve_target(std::string_view source, std::string_view target);

// The relationship part of `part`: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relationships_part(std::string_view part);

// An open workbook package. Throws Error (messages of core/xlsx/messages.h) from every operation.
class Package {
 public:
  // Opens the file at `path`; refuses OLE2 files (legacy .xls, encrypted) and non-zip files.
  static Package open_file(const std::filesystem::path& path);
  // Opens bytes held by the caller, which must outlive the package.
  static Package open_memory(std::span<const std::byte> bytes);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // True when the package holds `part`. Part names compare without regard to ASCII case and with
  // '\' read as '/', as some writers store them.
  bool has_part(std::string_view part) const;

  // How many bytes `part` inflates to as its zip entry declares, capped by the bounds that parse()
  // enforces; 0 when absent. For reserving memory, never trusted further.
  std::uint64_t size_hint(std::string_view part) const;

  // Throws TOO_LARGE_MESSAGE when the sizes that the zip entries of `parts` declare, with what
  // was inflated already, pass MAX_INFLATED_BYTES; absent parts count nothing. Lets a package
  // that states its parts' sizes honestly be refused before any of them is inflated; parse()
  // still counts what it inflates, for packages that understate them.
  void refuse_oversized(std::initializer_list<std::string_view> parts) const;

  // Streams `part` into `handler`: through the fast scanner when the handler is restartable and
  // the scanner takes the whole part, otherwise through expat, with the same events either way.
  // Throws MISSING_PART_MESSAGE when absent, and the XML, doctype, depth and size messages when
  // the part breaks them.
  void parse(std::string_view part, XmlHandler& handler);

  // Makes parse() use expat alone (false) or the fast scanner where it can (true, the default);
  // the two give the same events, which tests compare.
  void use_fast_scanner(bool use) { fast_scanner_ = use; }

  // Reports the bytes inflated so far, out of `total`, to `progress` after each chunk that parse()
  // reads; whatever `progress` throws stops the parse and reaches its caller.
  void report_progress(ProgressCallback progress, std::uint64_t total);

  // The first `max_bytes` inflated bytes of `part` (all of a shorter part), for the few parts
  // that are not XML; "" when the part is absent or cannot be read.
  //   read_start("mimetype", 100) == "application/vnd.oasis.opendocument.spreadsheet"
  std::string read_start(std::string_view part, std::size_t max_bytes);

  // The relationships of `part`, read from its relationship part; empty when that part is absent
  // and `required` is false.
  std::vector<Relationship> relationships(std::string_view part, bool required);

 private:
  struct Zip;
  explicit Package(std::unique_ptr<Zip> zip);
  // Opens the package that `source` reads (nullptr when making it failed, with the reason in
  // `error`); takes over `source` and finishes `error`. `head` is the first bytes, which tell a
  // truncated zip from a file that is no zip at all.
  static Package open_source(zip_source* source, zip_error* error,
                             std::span<const unsigned char> head);
  std::unique_ptr<Zip> zip_;
  std::unordered_map<std::string, std::uint64_t> parts_;
  // Reads up to `size` next bytes of the open part `file` into `buffer` under the bounds, and
  // reports progress; 0 at its end.
  std::size_t read_part(zip_file* file, std::string_view part, std::uint64_t compressed,
                        std::uint64_t* part_bytes, char* buffer, std::size_t size);
  zip_file* open_part(std::uint64_t index, std::string_view part);
  void parse_with_expat(std::uint64_t index, std::string_view part, std::uint64_t compressed,
                        XmlHandler& handler);

  std::uint64_t inflated_ = 0;
  ProgressCallback progress_;
  std::uint64_t progress_total_ = 0;
  // The most reported so far: a part read again after the scanner handed it over reports
  // nothing until it passes this.
  std::uint64_t progress_reported_ = 0;
  bool fast_scanner_ = true;
  // One buffer for every part, so that reading a part allocates nothing.
  std::vector<char> buffer_;
};

}  // namespace tarivo::xlsx
