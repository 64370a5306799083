// The records of a BIFF workbook stream (Excel 5 to 2003): walking them, and reading numbers and
// texts out of one record together with the CONTINUE records that carry its overflow. Internal
// to core/spreadsheet/xls/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarivo::xls {

// The record types the reader looks at.
namespace record {
inline constexpr std::uint16_t FORMULA = 0x0006;
// FORMULA under the id that the Excel 97 documentation printed by mistake, which writers followed.
inline constexpr std::uint16_t FORMULA_MISPRINTED = 0x0406;
inline constexpr std::uint16_t EOF_RECORD = 0x000A;  // EOF, a name the C library takes
inline constexpr std::uint16_t DATEMODE = 0x0022;
inline constexpr std::uint16_t FILEPASS = 0x002F;
inline constexpr std::uint16_t CONTINUE = 0x003C;
inline constexpr std::uint16_t CODEPAGE = 0x0042;
inline constexpr std::uint16_t FILELOCK = 0x0195;
inline constexpr std::uint16_t USREXCL = 0x0194;
inline constexpr std::uint16_t INTERFACEHDR = 0x00E1;
inline constexpr std::uint16_t RRDINFO = 0x0196;
inline constexpr std::uint16_t RRDHEAD = 0x0138;
inline constexpr std::uint16_t BOUNDSHEET = 0x0085;
inline constexpr std::uint16_t MULRK = 0x00BD;
inline constexpr std::uint16_t RSTRING = 0x00D6;
inline constexpr std::uint16_t XF = 0x00E0;
inline constexpr std::uint16_t SST = 0x00FC;
inline constexpr std::uint16_t LABELSST = 0x00FD;
inline constexpr std::uint16_t NUMBER = 0x0203;
inline constexpr std::uint16_t LABEL = 0x0204;
inline constexpr std::uint16_t BOOLERR = 0x0205;
inline constexpr std::uint16_t STRING = 0x0207;
inline constexpr std::uint16_t RK = 0x027E;
inline constexpr std::uint16_t FORMAT = 0x041E;
inline constexpr std::uint16_t BOF = 0x0809;
}  // namespace record

// Throws Error (DAMAGED_RECORDS_MESSAGE) with `reason`, what is wrong with the records.
//   damaged_records("a MULRK record is too short")
[[noreturn]] void damaged_records(std::string_view reason);

// One record: its type, its payload and where it starts in the stream.
struct Record {
  std::uint16_t type = 0;
  std::span<const std::byte> data;
  std::size_t offset = 0;
};

// Walks the records of a workbook stream from an offset.
class RecordStream {
 public:
  // `stream` must outlive the walk.
  RecordStream(std::span<const std::byte> stream, std::size_t offset);

  // The next record, or nothing at the end of the stream. Empty records of type 0, which some
  // writers put among the others and others pad the stream's end with, are records like any.
  // Throws Error (DAMAGED_RECORDS_MESSAGE) when a record runs past the end of the stream.
  std::optional<Record> next();

  // The payload of the CONTINUE record that follows the last record read, which is consumed, or
  // nothing when the next record is another.
  std::optional<std::span<const std::byte>> next_continuation();

  // How far into the stream the walk has come.
  std::size_t position() const { return at_; }

 private:
  std::span<const std::byte> stream_;
  std::size_t at_ = 0;
};

// Reads the fields of a record whose payload may go on in CONTINUE records. Numbers run on over
// the joins; a text's characters restart after each join with a fresh option byte, as BIFF8
// stores them. Every read past the last payload throws Error (DAMAGED_RECORDS_MESSAGE).
//   RecordReader r({record.data}); std::uint16_t row = r.u16();
class RecordReader {
 public:
  // Reads `parts` one after the other.
  explicit RecordReader(std::vector<std::span<const std::byte>> parts);
  // Reads `first`, a record's payload, then the payloads of the CONTINUE records after it, taken
  // from `records` (which must outlive the reader) one at a time, as the reads reach them: a
  // record of many CONTINUE records costs no list of them.
  RecordReader(std::span<const std::byte> first, RecordStream& records);

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  double f64();
  void skip(std::size_t count);
  // Whether every byte has been read.
  bool at_end();
  // How many bytes have been read or skipped, over every part.
  std::size_t consumed() const;

  // Appends the UTF-8 of `count` BIFF8 characters: two bytes each (UTF-16LE, a lone surrogate
  // becoming U+FFFD) when `wide`, else one byte each (the code points U+0000 to U+00FF).
  void utf16_text(std::size_t count, bool wide, std::string& out);

  // Appends `count` bytes as they are: BIFF5 text in the workbook's code page.
  void raw_bytes(std::size_t count, std::string& out);

 private:
  // Steps over finished parts; false when none is left.
  bool settle();
  // Moves to the start of the next part; false when there is none.
  bool next_part();

  std::vector<std::span<const std::byte>> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
  // The bytes of the parts before the current one.
  std::size_t done_ = 0;
  // Where further parts come from, until it has none: the current part is then the last.
  RecordStream* more_ = nullptr;
};

// The value of an RK number: a 30-bit integer or the high 30 bits of a double, either of them
// possibly divided by 100.
//   rk_value(0x00000322) == 200.0;   rk_value(0x3FF00001) == 0.01
double rk_value(std::uint32_t rk);

}  // namespace tarivo::xls
