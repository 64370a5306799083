// The workbook globals of a BIFF workbook stream: its version, date system, sheets, shared
// strings and which cell formats show dates, and the text decoding all its records share.
// Internal to core/spreadsheet/xls/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

struct Globals {
  // 5 (Excel 5 and 95) or 8 (Excel 97 to 2003).
  int biff_version = 8;
  DateSystem date_system = DateSystem::from_1900;
  std::vector<SheetEntry> sheets;
  std::vector<std::string> shared_strings;
  // For each cell format (XF), 1 when it shows numbers as dates or times.
  std::vector<std::uint8_t> date_formats;
  std::unique_ptr<TextDecoder> text;

  bool is_date(std::uint16_t xf) const { return xf < date_formats.size() && date_formats[xf]; }
};

// Reads the globals at the start of a workbook stream, up to their EOF record. Throws Error:
// PASSWORD_PROTECTED_MESSAGE for an encrypted workbook, UNSUPPORTED_BIFF_MESSAGE for a version
// older than BIFF5, DAMAGED_RECORDS_MESSAGE for records that cannot be read.
//   read_globals(stream).sheets[0].name == "Sheet1"
Globals read_globals(std::span<const std::byte> stream);

}  // namespace tarivo::xls
