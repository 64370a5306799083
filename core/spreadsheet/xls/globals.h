// The workbook globals of a BIFF workbook stream: its version, date system, sheets, shared
// strings and which cell formats show dates, and the text decoding all its records share.
// Internal to core/spreadsheet/xls/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "core/spreadsheet/dates.h"
#include "core/spreadsheet/utf8_converter.h"
#include "core/spreadsheet/xls/records.h"

namespace tarivo::xls {

// Turns the texts of records into UTF-8: BIFF8 texts are UTF-16 (or its low bytes alone), BIFF5
// texts are bytes in the code page that the workbook declares (Windows-1252 when it declares
// none), converted by ICU.
class TextDecoder {
 public:
  explicit TextDecoder(int biff_version) : biff_version_(biff_version) {}
  ~TextDecoder();
  TextDecoder(TextDecoder&&) noexcept;
  TextDecoder& operator=(TextDecoder&&) noexcept;

  // Takes the code page of a CODEPAGE record; only BIFF5 texts use it.
  void set_code_page(std::uint16_t code_page);

  // Reads a text whose character count takes `count_bytes` bytes (1 or 2), with its BIFF8 option
  // byte and the rich-text runs and phonetic data it announces (skipped), into `out`. Throws
  // Error (DAMAGED_RECORDS_MESSAGE) when it runs past its record, UNKNOWN_CODE_PAGE_MESSAGE when
  // ICU does not know the code page, and INVALID_ENCODED_TEXT_MESSAGE at bytes that are no text
  // in it.
  //   decoder.read(reader, 2, out);  // LABEL "\x04\x00\x00" "0401" -> out == "0401"
  void read(RecordReader& reader, int count_bytes, std::string& out);

 private:
  int biff_version_;
  std::uint16_t code_page_ = 1252;
  std::unique_ptr<Utf8Converter> converter_;
  std::string raw_;
};

// One sheet as the workbook lists it.
struct SheetEntry {
  std::string name;
  // Where the sheet's records begin in the workbook stream.
  std::uint32_t offset = 0;
  // 0 visible, 1 hidden, 2 very hidden.
  std::uint8_t state = 0;
  // 0 worksheet (or dialog sheet), 1 macro sheet, 2 chart, 6 Visual Basic module.
  std::uint8_t type = 0;
};

// Texts kept back to back in one arena, as the shared strings of the SST record are. Each text
// costs its length, two bytes for most, and a sixteenth of a 4-byte offset: an empty shared
// string takes 3 bytes in the file and about 2.25 here.
class TextArena {
 public:
  std::size_t size() const { return lengths_.size(); }
  // The text at `index`, which must be below size().
  std::string_view at(std::size_t index) const;
  // Makes room for `count` more texts; the caller bounds it by what the records can hold.
  void reserve(std::size_t count);
  // Appends a text.
  void add(std::string_view text);

 private:
  static constexpr std::size_t BLOCK = 16;
  // The length that says the text's length is in long_lengths_.
  static constexpr std::uint16_t LONG = UINT16_MAX;

  std::size_t length(std::size_t index) const;

  std::string arena_;
  // Where texts 0, BLOCK, 2 * BLOCK, ... start. A text's UTF-8 takes at most three times its bytes
  // in the stream, which MAX_XLS_BYTES bounds, so 32-bit offsets do.
  std::vector<std::uint32_t> block_starts_;
  std::vector<std::uint16_t> lengths_;
  // The index and length of each text of LONG bytes or more, in increasing order of index.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> long_lengths_;
};

struct Globals {
  // 5 (Excel 5 and 95) or 8 (Excel 97 to 2003).
  int biff_version = 8;
  DateSystem date_system = DateSystem::from_1900;
  std::vector<SheetEntry> sheets;
  TextArena shared_strings;
  // For each cell format (XF), 1 when it shows numbers as dates or times.
  std::vector<std::uint8_t> date_formats;
  std::unique_ptr<TextDecoder> text;

  bool is_date(std::uint16_t xf) const { return xf < date_formats.size() && date_formats[xf]; }
};

// Reads the globals at the start of a workbook stream, up to their EOF record. A workbook
// encrypted with Excel's default password is decrypted in place, the whole stream on. A FORMAT
// or XF record too damaged to read costs that format alone (its cells read as numbers), since a
// damaged format loses no value. `progress`, when set, hears the bytes of the stream read so far
// while the shared strings are read, out of the stream's size. Throws Error:
// PASSWORD_PROTECTED_MESSAGE for a workbook encrypted with another password, CHART_ONLY_MESSAGE
// for an embedded chart's stream, UNSUPPORTED_BIFF_MESSAGE for a version older than BIFF5,
// DAMAGED_RECORDS_MESSAGE for records that cannot be read.
//   read_globals(stream, {}).sheets[0].name == "Sheet1"
Globals read_globals(std::span<std::byte> stream, const ProgressCallback& progress);

}  // namespace tarivo::xls
