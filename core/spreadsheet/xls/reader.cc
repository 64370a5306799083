#include "core/spreadsheet/xls/reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/dates.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/value_bounds.h"
#include "core/spreadsheet/xls/compound_file.h"
#include "core/spreadsheet/xls/globals.h"
#include "core/spreadsheet/xls/records.h"

namespace tarivo::xls {

namespace {

// How often the read reports its progress: every so many bytes of records, every so many rows.
constexpr std::size_t PROGRESS_BYTES = 64 * 1024;
constexpr std::size_t PROGRESS_ROWS = 1024;
constexpr std::size_t PROGRESS_FILE_BYTES = 4 << 20;
// An .xls sheet has 65,536 rows of 256 cells; more cell records than that can only repeat cells,
// so a file that holds more is refused rather than held.
constexpr std::size_t MAX_CELL_RECORDS = std::size_t{65536} * 256;
// Integral doubles below 2^53 are exact whole numbers, as an .xlsx stores them ("8471").
constexpr double MAX_EXACT_WHOLE = 9007199254740992.0;

// The read's progress over its five stages, a fifth of the total each: the file read (when it
// is read from a file), the workbook stream taken out of the compound file, the globals (mostly
// the shared strings) read, the sheet's records read, its rows delivered. Each stage reports in
// its own unit; what the caller hears never goes back.
enum Stage { FILE_STAGE, STREAM_STAGE, GLOBALS_STAGE, RECORDS_STAGE, ROWS_STAGE, STAGES };

class StagedProgress {
 public:
  explicit StagedProgress(const ProgressCallback& progress) : progress_(progress) {}

  explicit operator bool() const { return static_cast<bool>(progress_); }

  void report(Stage stage, std::uint64_t done, std::uint64_t total) {
    if (!progress_) return;
    const std::uint64_t within = total == 0 ? STAGE : std::min(done, total) * STAGE / total;
    last_ = std::max(last_, stage * STAGE + within);
    progress_(last_, STAGES * STAGE);
  }

  // A callback for one stage.
  ProgressCallback stage(Stage n) {
    if (!progress_) return {};
    return [this, n](std::uint64_t done, std::uint64_t total) { report(n, done, total); };
  }

 private:
  static constexpr std::uint64_t STAGE = std::uint64_t{1} << 20;
  const ProgressCallback& progress_;
  std::uint64_t last_ = 0;
};

// What one cell holds, kept small until its row is delivered.
struct RawCell {
  enum class Kind : std::uint8_t { number, date_number, text, shared_text, truth, error };
  std::uint32_t row = 0;
  std::uint16_t column = 0;
  Kind kind = Kind::number;
  // The truth value, or the error code.
  std::uint8_t code = 0;
  // The shared string, or the text among the sheet's own texts.
  std::uint32_t index = 0;
  double number = 0;
};

// The text of an error cell's code, or "" for a code that names no error.
std::string_view error_text(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    case 0x2B:
      return "#GETTING_DATA";
    default:
      return "";
  }
}

CellValue number_value(double number) {
  if (std::trunc(number) == number && std::fabs(number) < MAX_EXACT_WHOLE) {
    return CellValue(static_cast<std::int64_t>(number));
  }
  return CellValue(number);
}

// The first visible worksheet, else the first worksheet; nullptr when the workbook has none.
const SheetEntry* first_worksheet(const Globals& globals) {
  const SheetEntry* first = nullptr;
  for (const SheetEntry& sheet : globals.sheets) {
    if (sheet.type != 0) continue;
    if (sheet.state == 0) return &sheet;
    if (first == nullptr) first = &sheet;
  }
  return first;
}

// Collects the cells of one sheet's records, then hands them up row by row.
class SheetReader {
 public:
  SheetReader(const Globals& globals, std::span<const std::byte> stream, const SheetEntry& sheet,
              StagedProgress& progress)
      : globals_(globals), stream_(stream), sheet_(sheet), progress_(progress) {
    // The sheet's records end where the next sheet's begin, or with the stream.
    std::size_t end = stream.size();
    for (const SheetEntry& other : globals.sheets) {
      if (other.offset > sheet.offset && other.offset < end) end = other.offset;
    }
    half_ = std::max<std::size_t>(end - std::min<std::size_t>(sheet.offset, end), 1);
  }

  // Reads the sheet's records into cells; the stream is not needed after it.
  void collect() {
    if (sheet_.offset >= stream_.size()) {
      damaged_records("the worksheet \"" + sheet_.name + "\" starts outside the workbook stream");
    }
    RecordStream records(stream_, sheet_.offset);
    std::optional<Record> bof = records.next();
    if (!bof || bof->type != record::BOF) {
      damaged_records("the worksheet \"" + sheet_.name + "\" does not start with a BOF record");
    }
    // Charts drawn on the sheet keep their records between a BOF and an EOF of their own.
    int depth = 1;
    std::size_t reported = 0;
    while (std::optional<Record> rec = records.next()) {
      if (rec->type == record::BOF) {
        ++depth;
      } else if (rec->type == record::EOF_RECORD) {
        if (--depth == 0) break;
      } else if (depth == 1) {
        take(*rec, records);
      }
      const std::size_t done = records.position() - sheet_.offset;
      if (progress_ && done - reported >= PROGRESS_BYTES) {
        reported = done;
        progress_.report(RECORDS_STAGE, done, half_);
      }
    }
  }

 private:
  void take(const Record& rec, RecordStream& records) {
    switch (rec.type) {
      case record::NUMBER: {
        RecordReader reader({rec.data});
        auto [row, column, xf] = position(reader);
        add_number(row, column, xf, reader.f64());
        break;
      }
      case record::RK: {
        RecordReader reader({rec.data});
        auto [row, column, xf] = position(reader);
        add_number(row, column, xf, rk_value(reader.u32()));
        break;
      }
      case record::MULRK: {
        if (rec.data.size() < 6) damaged_records("a MULRK record is too short");
        RecordReader reader({rec.data});
        const std::uint16_t row = reader.u16();
        std::uint32_t column = reader.u16();
        for (std::size_t n = (rec.data.size() - 6) / 6; n > 0; --n, ++column) {
          const std::uint16_t xf = reader.u16();
          add_number(row, checked_column(column), xf, rk_value(reader.u32()));
        }
        break;
      }
      case record::LABELSST: {
        RecordReader reader({rec.data});
        auto [row, column, xf] = position(reader);
        const std::uint32_t index = reader.u32();
        if (index >= globals_.shared_strings.size()) {
          throw Error(fill_message(SHARED_STRING_INDEX_MESSAGE,
                                   {cell_name(column, row), std::to_string(index),
                                    std::to_string(globals_.shared_strings.size())}));
        }
        if (exceeds_cell_length(globals_.shared_strings.at(index))) refuse_long_cell(column, row);
        add(row, column, RawCell::Kind::shared_text).index = index;
        break;
      }
      case record::LABEL:
      case record::RSTRING: {
        RecordReader reader(rec.data, records);
        auto [row, column, xf] = position(reader);
        add_text(row, column, reader);
        break;
      }
      case record::BOOLERR: {
        RecordReader reader({rec.data});
        auto [row, column, xf] = position(reader);
        const std::uint8_t value = reader.u8();
        const bool is_error = reader.u8() != 0;
        add_flag(row, column, is_error, value);
        break;
      }
      case record::FORMULA:
      case record::FORMULA_MISPRINTED:
        take_formula(rec);
        break;
      case record::STRING:
        if (pending_string_) {
          RecordReader reader(rec.data, records);
          add_text(pending_string_->row, pending_string_->column, reader);
          pending_string_.reset();
        }
        break;
      default:
        break;
    }
  }

  // A formula keeps its last result: a number, or a flag saying which other kind it is.
  void take_formula(const Record& rec) {
    RecordReader reader({rec.data});
    auto [row, column, xf] = position(reader);
    std::array<std::uint8_t, 8> result;
    for (std::uint8_t& byte : result) byte = reader.u8();
    pending_string_.reset();
    if (result[6] != 0xFF || result[7] != 0xFF) {
      RecordReader number({std::as_bytes(std::span(result))});
      add_number(row, column, xf, number.f64());
      return;
    }
    switch (result[0]) {
      case 0:  // text, in the STRING record that follows
        pending_string_ = Position{row, column};
        break;
      case 1:
        add_flag(row, column, false, result[2]);
        break;
      case 2:
        add_flag(row, column, true, result[2]);
        break;
      case 3:  // the empty text
        add(row, column, RawCell::Kind::text).index = own_text("");
        break;
      default:
        break;
    }
  }

  struct Position {
    std::uint16_t row;
    std::uint16_t column;
  };

  struct CellHead {
    std::uint16_t row;
    std::uint16_t column;
    std::uint16_t xf;
  };

  CellHead position(RecordReader& reader) {
    const std::uint16_t row = reader.u16();
    const std::uint16_t column = checked_column(reader.u16());
    return {row, column, reader.u16()};
  }

  std::uint16_t checked_column(std::uint32_t column) {
    if (column >= MAX_COLUMNS) damaged_records("a cell lies beyond column XFD");
    return static_cast<std::uint16_t>(column);
  }

  RawCell& add(std::uint16_t row, std::uint16_t column, RawCell::Kind kind) {
    if (cells_.size() == MAX_CELL_RECORDS) {
      damaged_records("the sheet holds more cells than the 65,536 rows of 256 cells of an .xls");
    }
    RawCell& cell = cells_.emplace_back();
    cell.row = row;
    cell.column = column;
    cell.kind = kind;
    return cell;
  }

  void add_number(std::uint16_t row, std::uint16_t column, std::uint16_t xf, double number) {
    check_stored_number(number, column, row);
    add(row, column, globals_.is_date(xf) ? RawCell::Kind::date_number : RawCell::Kind::number)
        .number = number;
  }

  void add_flag(std::uint16_t row, std::uint16_t column, bool is_error, std::uint8_t value) {
    // An error code that names no error leaves the cell without a value.
    if (is_error && error_text(value).empty()) return;
    add(row, column, is_error ? RawCell::Kind::error : RawCell::Kind::truth).code = value;
  }

  void add_text(std::uint16_t row, std::uint16_t column, RecordReader& reader) {
    globals_.text->read(reader, 2, scratch_);
    if (exceeds_cell_length(scratch_)) refuse_long_cell(column, row);
    add(row, column, RawCell::Kind::text).index = own_text(scratch_);
  }

  std::uint32_t own_text(std::string_view text) {
    texts_.add(text);
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }

 public:
  // Hands the collected cells up row by row.
  void deliver(const RowHandler& on_row) {
    // Writers store cells row by row, but nothing in the format makes them.
    std::stable_sort(cells_.begin(), cells_.end(), [](const RawCell& a, const RawCell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<SheetCell> row_cells;
    std::size_t count = 0;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < cells_.size();) {
      const std::uint32_t row = cells_[i].row;
      count = 0;
      for (; i < cells_.size() && cells_[i].row == row; ++i) {
        // A later record for the same cell replaces the earlier one.
        if (count > 0 && row_cells[count - 1].column == cells_[i].column) --count;
        if (count == row_cells.size()) row_cells.emplace_back();
        fill(row_cells[count++], cells_[i]);
      }
      on_row(SheetRow{row, std::span<const SheetCell>(row_cells.data(), count)});
      if (progress_ && ++rows % PROGRESS_ROWS == 0) progress_.report(ROWS_STAGE, i, cells_.size());
    }
    progress_.report(ROWS_STAGE, 1, 1);
  }

 private:
  void fill(SheetCell& out, const RawCell& cell) {
    out.column = cell.column;
    out.shared_string = SheetCell::NOT_SHARED;
    switch (cell.kind) {
      case RawCell::Kind::number:
        out.value = number_value(cell.number);
        return;
      case RawCell::Kind::date_number:
        if (std::optional<CellValue> date =
                date_formatted_value(cell.number, globals_.date_system)) {
          out.value = std::move(*date);
        } else {
          out.value = number_value(cell.number);
        }
        return;
      case RawCell::Kind::text:
        out.value.assign_text(texts_.at(cell.index));
        return;
      case RawCell::Kind::shared_text:
        out.value.assign_text(globals_.shared_strings.at(cell.index));
        out.shared_string = cell.index;
        return;
      case RawCell::Kind::truth:
        out.value = CellValue(cell.code != 0);
        return;
      case RawCell::Kind::error:
        out.value.assign_text(error_text(cell.code));
        return;
    }
  }

  const Globals& globals_;
  std::span<const std::byte> stream_;
  const SheetEntry& sheet_;
  StagedProgress& progress_;
  // The bytes of the sheet's records, at least 1.
  std::size_t half_ = 1;
  std::vector<RawCell> cells_;
  TextArena texts_;
  std::string scratch_;
  std::optional<Position> pending_string_;
};

// The workbook stream of a compound file: "Workbook" in BIFF8, "Book" in BIFF5, in the root
// storage (an embedded object's storage may hold a workbook of its own). With `owned`, the
// bytes of `bytes`, the stream is taken out of them where it can be, so that the file and its
// stream are not held twice.
std::vector<std::byte> workbook_stream(std::span<const std::byte> bytes,
                                       std::vector<std::byte>* owned, StagedProgress& progress) {
  if (bytes.size() > MAX_XLS_BYTES) {
    throw Error(fill_message(XLS_TOO_LARGE_MESSAGE, {std::to_string(MAX_XLS_BYTES >> 20)}));
  }
  progress.report(STREAM_STAGE, 0, 1);
  CompoundFile file(bytes);
  const ProgressCallback copying = progress.stage(STREAM_STAGE);
  auto take = [&](std::string_view name) {
    return owned != nullptr ? file.take_stream(name, *owned, copying)
                            : file.read_stream(name, copying);
  };
  std::optional<std::vector<std::byte>> stream = take("Workbook");
  if (!stream) stream = take("Book");
  if (stream) return std::move(*stream);
  // An .xlsx encrypted with a password is a compound file holding the encrypted package.
  if (file.has_stream("EncryptedPackage")) throw Error(std::string(PASSWORD_PROTECTED_MESSAGE));
  throw Error(std::string(NO_WORKBOOK_STREAM_MESSAGE));
}

void read_stream(std::vector<std::byte> stream, const RowHandler& on_row,
                 StagedProgress& progress) {
  Globals globals = read_globals(stream, progress.stage(GLOBALS_STAGE));
  const SheetEntry* sheet = first_worksheet(globals);
  if (sheet == nullptr) throw Error(std::string(NO_WORKSHEET_MESSAGE));
  SheetReader reader(globals, stream, *sheet, progress);
  reader.collect();
  // The cells hold what they need of the stream; a large workbook's rows then go to the
  // catalogue without the stream beside them.
  std::vector<std::byte>().swap(stream);
  reader.deliver(on_row);
}

// The whole file, from the head already read on; more than MAX_XLS_BYTES is not read past the
// bound.
std::vector<std::byte> read_file(const WorkbookFile& file, StagedProgress& progress) {
  progress.report(FILE_STAGE, 0, file.size());
  std::vector<std::byte> bytes;
  bytes.reserve(std::min<std::uint64_t>(file.size() + 1, MAX_XLS_BYTES + 1));
  bytes.assign(file.head().begin(), file.head().end());
  // A head shorter than its room was the whole file.
  if (bytes.size() < WorkbookFile::HEAD_BYTES) return bytes;
  std::array<std::byte, 64 * 1024> chunk;
  std::size_t got = chunk.size();
  while (got == chunk.size() && bytes.size() <= MAX_XLS_BYTES) {
    got = std::fread(chunk.data(), 1, chunk.size(), file.stream());
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (progress && bytes.size() % PROGRESS_FILE_BYTES < chunk.size()) {
      progress.report(FILE_STAGE, bytes.size(), file.size());
    }
  }
  if (std::ferror(file.stream()) != 0) file.fail_reading(errno);
  return bytes;
}

}  // namespace

void read_first_worksheet(std::span<const std::byte> bytes, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  StagedProgress staged(progress);
  read_stream(workbook_stream(bytes, nullptr, staged), on_row, staged);
}

void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  StagedProgress staged(progress);
  std::vector<std::byte> stream;
  {
    // The file and its bytes go once the workbook stream is out of them.
    const WorkbookFile owned = std::move(file);
    std::vector<std::byte> bytes = read_file(owned, staged);
    stream = workbook_stream(bytes, &bytes, staged);
  }
  read_stream(std::move(stream), on_row, staged);
}

}  // namespace tarivo::xls
