// The zip package of a workbook: opening it, finding its parts by name, and handing a part's
// bytes to the fast scanner or to expat. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/progress.h"
#include "core/spreadsheet/workbook_file.h"
#include "core/spreadsheet/xlsx/part_stream.h"
#include "core/spreadsheet/xlsx/xml_handler.h"

struct zip_error;
struct zip_source;

namespace tarivo::xlsx {

// An open workbook package. Throws Error (messages of core/spreadsheet/messages.h) from every
// operation.
class Package {
 public:
  // Opens the package in `file`, taking over its stream (libzip reads it from its start, whatever
  // the head already read); refuses with NOT_A_ZIP_MESSAGE, TRUNCATED_ZIP_MESSAGE or
  // DAMAGED_ZIP_MESSAGE files that are not whole zip packages.
  //   Package package = Package::open_file(WorkbookFile::open("codes.xlsx"));
  static Package open_file(WorkbookFile file);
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
  // the scanner takes the whole part, otherwise through expat (from the part's beginning again),
  // with the same events either way. Throws MISSING_PART_MESSAGE when absent, and the XML,
  // doctype, depth and size messages when the part breaks them.
  void parse(std::string_view part, XmlHandler& handler);
  // The same with `buffer` as the parsers' working space, for a part parsed on a thread of its
  // own beside another: every operation of the package may be called from two threads at once.
  void parse(std::string_view part, XmlHandler& handler, std::vector<char>& buffer);

  // Makes parse() use expat alone (false) or the fast scanner where it can (true, the default);
  // the two give the same events, which tests compare.
  void use_fast_scanner(bool use) { fast_scanner_ = use; }

  // Reports the bytes inflated so far, out of `total`, to `progress` after each chunk that parse()
  // reads; whatever `progress` throws stops the parse and reaches its caller.
  void report_progress(ProgressCallback progress, std::uint64_t total);
  // What every part read counts in, for a thread that waits on another to report progress.
  InflateTally& tally() { return *tally_; }

  // The first `max_bytes` inflated bytes of `part` (all of a shorter part), for the few parts
  // that are not XML; "" when the part is absent or cannot be read.
  //   read_start("mimetype", 100) == "application/vnd.oasis.opendocument.spreadsheet"
  std::string read_start(std::string_view part, std::size_t max_bytes);

 private:
  struct Zip;
  // A part's zip entry and the sizes it declares, where it declares them.
  struct Entry {
    std::uint64_t index = 0;
    bool stated = false;  // false when libzip could not read the entry's sizes
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> compressed;
  };

  explicit Package(std::unique_ptr<Zip> zip);
  // Opens the package that `source` reads (nullptr when making it failed, with the reason in
  // `error`); takes over `source` and finishes `error`. `head` is the first bytes, which tell a
  // truncated zip from a file that is no zip at all.
  static Package open_source(zip_source* source, zip_error* error,
                             std::span<const unsigned char> head);
  // The index of `part`'s zip entry; nullopt when the package has no such part.
  std::optional<std::uint64_t> index_of(std::string_view part) const;
  // `part`'s entry with what it declares; nullopt when the package has no such part.
  std::optional<Entry> find(std::string_view part) const;

  std::unique_ptr<Zip> zip_;
  std::unordered_map<std::string, std::uint64_t> parts_;
  // Held apart, as the threads that read parts count in it.
  std::unique_ptr<InflateTally> tally_ = std::make_unique<InflateTally>();
  bool fast_scanner_ = true;
  // One buffer for every part, so that reading a part allocates nothing.
  std::vector<char> buffer_;
};

}  // namespace tarivo::xlsx
