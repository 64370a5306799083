// Builds .xls workbooks in memory, record by record, for what spreadsheet writers rarely produce:
// BIFF records, workbook streams and the compound files that hold them, up to streams of hundreds
// of megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarivo::test_support {

// `value`'s low 16 or 32 bits, least significant byte first.
//   le16(0x0809) == "\x09\x08"
std::string le16(std::uint32_t value);
std::string le32(std::uint32_t value);

// The eight bytes of `value` as a little-endian IEEE double.
std::string f64(double value);

// A BIFF record: its type, the size of `body` and `body`.
//   record(0x000A, "") is an EOF record
std::string record(std::uint16_t type, const std::string& body);

// The row, column and XF index that open a cell record.
std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf = 0);

// A BIFF8 text of 8-bit characters with its 16-bit count, as LABEL and STRING records hold it.
std::string text8(const std::string& text);

// The records of a BIFF8 shared string table of `count` empty strings (3 bytes each: a count of
// 0 and an option byte), the first in its SST record, the rest in CONTINUE records of 2740
// strings each, as a workbook of millions of empty cells has them. Linear in `count`.
std::string empty_shared_strings(std::uint32_t count);

// One sheet of a workbook stream.
struct SheetSpec {
  std::string name;  // ASCII
  std::string records;
  std::uint8_t state = 0;  // 0 visible, 1 hidden
  std::uint8_t type = 0;   // 0 worksheet, 2 chart
};

// A workbook stream: the globals (BOF, `globals`, one BOUNDSHEET per sheet, EOF), then each sheet
// (BOF, its records, EOF). `biff` is 8 or 5.
//   workbook_stream(8, "", {{"Sheet1", record(0x0204, cell(0, 0) + text8("x"))}})
std::string workbook_stream(int biff, const std::string& globals,
                            const std::vector<SheetSpec>& sheets);

// A stream of a compound file; an embedded one lies in a storage below the root, as an OLE
// object embedded in a workbook keeps its own streams.
struct Node {
  std::string name;  // ASCII
  std::string bytes;
  bool embedded = false;
};

// A compound file of 2^`sector_shift`-byte sectors (9: a version 3 file of 512-byte sectors; 12:
// a version 4 file of 4096-byte sectors): the allocation table's sectors first, then the sectors
// listing those past the header's 109 (the DIFAT), then the directory (the root, the root's
// streams as a chain of right siblings, then a storage holding the embedded ones), then the
// streams, each padded to 4096 bytes or more so that it lives in ordinary sectors. With
// `looping`, the first stream's last sector points back to its first. A small file has the
// allocation table in sector 0, the directory in sector 1 and the streams from sector 2.
std::string compound_file_of(std::vector<Node> nodes, bool looping = false,
                             unsigned sector_shift = 9);

// A compound file holding `stream` alone under `name`.
std::string compound_file(std::string stream, const std::string& name = "Workbook",
                          bool looping = false, unsigned sector_shift = 9);

}  // namespace tarivo::test_support
