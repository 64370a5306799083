#include "core/spreadsheet/xlsx/writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/platform/paths.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/xlsx/stored_text.h"
#include "core/spreadsheet/xlsx/writer_seam.h"
#include "core/spreadsheet/xlsx/xml_space.h"

#ifdef _WIN32
#include "core/platform/windows_error.h"
#endif

namespace tarivo {
namespace {

// The zlib calls every workbook from now on makes; empty ones are zlib's own.
xlsx::DeflateCalls deflate_calls;

constexpr std::size_t PROGRESS_EVERY_ROWS = 10'000;
// The measuring pass reports at least this often in bytes of text measured, since a row may hold
// tens of kilobytes.
constexpr std::uint64_t MEASURE_PROGRESS_BYTES = 4 * 1024 * 1024;
// Texts at least this long are remembered by their address when the sheet's texts are stable; a
// shorter one costs less to measure than to look up.
constexpr std::size_t REMEMBERED_TEXT_BYTES = 64;
// Rows are turned into XML in batches of about this many bytes, then handed to the compressor.
constexpr std::size_t BATCH_BYTES = 256 * 1024;

// The parts besides the worksheet. Cell style 0, the default, is text ("@"), so that data cells
// need no style attribute and a value typed into an exported cell stays text; style 1 is bold
// text for the header.
constexpr std::string_view XML_DECLARATION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view CONTENT_TYPES =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
constexpr std::string_view PACKAGE_RELATIONSHIPS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The workbook part is WORKBOOK_HEAD, the sheet's name, WORKBOOK_TAIL.
constexpr std::string_view WORKBOOK_HEAD =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"";
constexpr std::string_view WORKBOOK_TAIL = "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view WORKBOOK_RELATIONSHIPS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";
constexpr std::string_view STYLES =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs><cellXfs count=\"2\">"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";
// The worksheet part opens with SHEET_HEAD, one <col> per column, SHEET_DATA.
constexpr std::string_view SHEET_HEAD =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cols>";
constexpr std::string_view SHEET_DATA = "</cols><sheetData>";
constexpr std::string_view SHEET_TAIL = "</sheetData></worksheet>";
// Cells go in order from column A, so they need no reference of their own.
constexpr std::string_view DATA_CELL = "<c t=\"inlineStr\"><is>";
constexpr std::string_view HEADER_CELL = "<c s=\"1\" t=\"inlineStr\"><is>";

// Whether `c` at either end of a text needs XML told to keep it: XML whitespace, but for the
// carriage return, which the text's stored form escapes (_x000D_).
bool is_kept_only_when_preserved(char c) { return c != '\r' && xlsx::is_xml_space(c); }

// The decimal digits of `number`, in `buffer`.
template <typename Number>
std::string_view decimal(char (&buffer)[32], Number number) {
  return std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// Appends one row of inline-string cells; `Sink` has append(std::string_view) and learns the
// stored size of each text from `store(text)`, so measuring and writing share the layout.
template <typename Sink>
void put_row(Sink& sink, std::size_t sheet_row, std::string_view cell_start,
             std::span<const std::string_view> cells) {
  char number[32];
  sink.append("<row r=\"");
  sink.append(decimal(number, sheet_row));
  sink.append("\">");
  for (const std::string_view text : cells) {
    sink.append(cell_start);
    if (text.empty()) {
      sink.append("<t/></is></c>");
      continue;
    }
    // XML keeps the spaces at either end of a text only where it is told to.
    sink.append(is_kept_only_when_preserved(text.front()) ||
                        is_kept_only_when_preserved(text.back())
                    ? "<t xml:space=\"preserve\">"
                    : "<t>");
    sink.store(text);
    sink.append("</t></is></c>");
  }
  sink.append("</row>");
}

struct Measurer {
  std::uint64_t bytes = 0;
  std::size_t longest = 0;  // UTF-16 units of the longest text
  // Bytes of text looked at, for the pass's progress.
  std::uint64_t scanned = 0;
  // Whether texts stay where they are for the whole pass, so that the long texts measured last
  // are known by their address: a description that a million rows share is measured once.
  bool stable = false;
  struct Known {
    const char* data = nullptr;
    std::size_t size = 0;
    xlsx::StoredTextSize measured;
  };
  std::array<Known, 4> known{};
  std::size_t next_known = 0;

  void append(std::string_view piece) { bytes += piece.size(); }
  void store(std::string_view text) {
    const xlsx::StoredTextSize size = measured(text);
    bytes += size.bytes;
    longest = std::max(longest, size.units);
  }
  xlsx::StoredTextSize measured(std::string_view text) {
    const bool remembered = stable && text.size() >= REMEMBERED_TEXT_BYTES;
    if (remembered) {
      for (const Known& k : known) {
        if (k.data == text.data() && k.size == text.size()) return k.measured;
      }
    }
    scanned += text.size();
    const xlsx::StoredTextSize size = xlsx::stored_text_size(text);
    if (remembered) known[next_known++ % known.size()] = {text.data(), text.size(), size};
    return size;
  }
};

struct Appender {
  std::string& out;
  void append(std::string_view piece) { out.append(piece); }
  void store(std::string_view text) { xlsx::append_stored_text(out, text); }
};

// A pass over the rows of a sheet: each row's texts in turn, in one buffer reused for all.
class RowReader {
 public:
  explicit RowReader(const xlsx::TextSheet& sheet) : sheet_(sheet), cells_(sheet.columns.size()) {}

  // Puts row `index` (0-based) into `sink` as the sheet's row `index` + 2, below the header.
  void put(auto& sink, std::size_t index) {
    sheet_.row(index, cells_);
    put_row(sink, index + 2, DATA_CELL, cells_);
  }

 private:
  const xlsx::TextSheet& sheet_;
  std::vector<std::string_view> cells_;
};

// Puts everything of the worksheet part above its first data row.
void put_header(auto& sink, const xlsx::TextSheet& sheet) {
  sink.append(XML_DECLARATION);
  sink.append(SHEET_HEAD);
  std::vector<std::string_view> headers;
  for (std::size_t i = 0; i < sheet.columns.size(); ++i) {
    char number[32], width[32];
    const std::string_view column = decimal(number, i + 1);
    sink.append("<col min=\"");
    sink.append(column);
    sink.append("\" max=\"");
    sink.append(column);
    sink.append("\" width=\"");
    sink.append(decimal(width, sheet.columns[i].width));
    sink.append("\" customWidth=\"1\"/>");
    headers.push_back(sheet.columns[i].header);
  }
  sink.append(SHEET_DATA);
  put_row(sink, 1, HEADER_CELL, headers);
}

// Refuses a sheet that no workbook can hold, whatever its rows.
void check_layout(const xlsx::TextSheet& sheet) {
  // The bounds spreadsheet programs set on a sheet's name; the XML markup characters are refused
  // too, so that the name goes into the workbook part as it is.
  constexpr std::size_t MAX_NAME_UNITS = 31;
  const std::string_view name = sheet.name;
  if (name.empty() || xlsx::stored_text_size(name).units > MAX_NAME_UNITS ||
      name.find_first_of(":\\/?*[]&<>\"") != std::string_view::npos) {
    throw std::invalid_argument("write_workbook: the sheet cannot be named \"" + std::string(name) +
                                "\"");
  }
  if (sheet.columns.empty() || sheet.columns.size() > MAX_COLUMNS) {
    throw std::invalid_argument("write_workbook: a sheet has 1 to 16384 columns");
  }
  constexpr double MAX_WIDTH = 255;
  for (const xlsx::TextColumn& column : sheet.columns) {
    if (!(column.width > 0 && column.width <= MAX_WIDTH)) {
      throw std::invalid_argument("write_workbook: a column is 0 to 255 characters wide");
    }
    if (xlsx::stored_text_size(column.header).units > MAX_CELL_UNITS) {
      throw std::invalid_argument("write_workbook: a header is longer than a cell holds");
    }
  }
}

// Why zlib failed: the stream's own message where zlib left one, else its status's.
std::string zlib_reason(const z_stream& stream, int status) {
  return stream.msg != nullptr ? stream.msg : zError(status);
}

// The worksheet part, made and deflated as libzip reads it. The source deflates the XML itself,
// straight from batches of 256 KiB: libzip's own compression layer feeds zlib in small pieces
// and takes half as long again. libzip copies the deflated bytes as they are, takes the
// checksum and compressed size from the last stat, and, since the size is known in advance,
// writes plain zip headers and no ZIP64 ones.
class SheetSource {
 public:
  // `path` is the file the user chose, which the source's own failures name.
  SheetSource(const xlsx::TextSheet& sheet, std::uint64_t size, const std::filesystem::path& path,
              const ProgressCallback& progress)
      : sheet_(sheet), rows_(sheet), size_(size), path_(path), progress_(progress) {
    zip_error_init(&error_);
  }
  ~SheetSource() {
    end_deflate();
    zip_error_fini(&error_);
  }
  SheetSource(const SheetSource&) = delete;
  SheetSource& operator=(const SheetSource&) = delete;

  // Whatever the progress callback threw, or the Error of a fault of the source itself.
  std::exception_ptr failure() const { return failure_; }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<SheetSource*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return self->guarded([&] {
          self->restart();
          return 0;
        });
      case ZIP_SOURCE_READ:
        return self->guarded([&] { return self->read(static_cast<Bytef*>(data), length); });
      case ZIP_SOURCE_CLOSE:
        self->end_deflate();
        return 0;
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size_;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
        if (self->deflated_) {
          stat->crc = static_cast<zip_uint32_t>(self->crc_);
          stat->comp_size = self->compressed_;
          stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, length);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  // Runs `f` for libzip, which is C: an exception becomes a failed call, kept for the caller.
  template <typename F>
  zip_int64_t guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      failure_ = std::current_exception();
      zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
      return -1;
    }
  }

  [[noreturn]] void fail(std::string_view reason) const {
    throw Error(write_failed_message(path_, reason));
  }

  [[noreturn]] void fail_compressing(int status) const {
    fail(fill_message(COMPRESSION_FAILED_REASON, {zlib_reason(stream_, status)}));
  }

  void restart() {
    end_deflate();
    const int status =
        deflateInit2(&stream_, EXPORT_DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) fail_compressing(status);
    deflating_ = true;
    batch_.clear();
    next_row_ = 0;
    produced_ = 0;
    compressed_ = 0;
    crc_ = crc32(0, nullptr, 0);
    finished_ = false;
    deflated_ = false;
    Appender sink{batch_};
    put_header(sink, sheet_);
    take_batch();
  }

  void end_deflate() {
    if (deflating_) deflateEnd(&stream_);
    deflating_ = false;
  }

  // Hands the batch to the compressor and the checksum.
  void take_batch() {
    produced_ += batch_.size();
    // Guards the size promised in the zip headers, which measuring must have got right.
    if (produced_ > size_ || (finished_ && produced_ != size_)) fail(SIZE_MISMATCH_REASON);
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(batch_.data()), batch_.size());
    stream_.next_in = reinterpret_cast<Bytef*>(batch_.data());
    stream_.avail_in = static_cast<uInt>(batch_.size());
  }

  // Makes the next batch of rows, or the tail after the last row.
  void refill() {
    batch_.clear();
    Appender sink{batch_};
    const std::size_t rows = sheet_.rows;
    // Once per batch at least: a batch of long rows holds far fewer than PROGRESS_EVERY_ROWS.
    if (next_row_ % PROGRESS_EVERY_ROWS != 0 && progress_) progress_(next_row_, rows);
    while (batch_.size() < BATCH_BYTES && next_row_ < rows) {
      if (next_row_ % PROGRESS_EVERY_ROWS == 0 && next_row_ > 0 && progress_) {
        progress_(next_row_, rows);
      }
      rows_.put(sink, next_row_);
      ++next_row_;
    }
    if (next_row_ == rows && batch_.size() < BATCH_BYTES) {
      if (progress_ && rows > 0) progress_(rows, rows);
      sink.append(SHEET_TAIL);
      finished_ = true;
    }
    take_batch();
  }

  zip_int64_t read(Bytef* out, zip_uint64_t length) {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(length, 1u << 30));
    const uInt room = stream_.avail_out;
    while (stream_.avail_out > 0 && !deflated_) {
      if (stream_.avail_in == 0 && !finished_) refill();
      const int flush = finished_ ? Z_FINISH : Z_NO_FLUSH;
      const int status =
          calls_.deflate ? calls_.deflate(&stream_, flush) : deflate(&stream_, flush);
      if (status == Z_STREAM_END) {
        deflated_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        fail_compressing(status);
      }
    }
    const uInt written = room - stream_.avail_out;
    compressed_ += written;
    return written;
  }

  const xlsx::TextSheet& sheet_;
  RowReader rows_;
  // The calls as they were when the write began.
  const xlsx::DeflateCalls calls_ = deflate_calls;
  const std::uint64_t size_;
  const std::filesystem::path& path_;
  const ProgressCallback& progress_;
  zip_error_t error_;
  std::exception_ptr failure_;
  z_stream stream_{};
  bool deflating_ = false;
  std::string batch_;
  std::size_t next_row_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t compressed_ = 0;
  uLong crc_ = 0;
  bool finished_ = false;  // the tail is in the last batch
  bool deflated_ = false;  // the compressor has given everything out
};

// The system's reason for a libzip failure where there is one ("No space left on device"),
// libzip's own otherwise.
std::string libzip_reason(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    const int code = zip_error_code_system(error);
#ifdef _WIN32
    // libzip's Windows file calls give an errno value where one fits, else 10000 plus the code
    // of GetLastError.
    constexpr int LIBZIP_WINDOWS_CODES = 10'000;
    if (code >= LIBZIP_WINDOWS_CODES) {
      return platform::windows_error_code(static_cast<unsigned long>(code - LIBZIP_WINDOWS_CODES))
          .message();
    }
#endif
    return std::generic_category().message(code);
  }
  return zip_error_strerror(error);
}

// Writes the whole package to `file`. Throws Error, or what the progress callback threw.
void write_package(const xlsx::TextSheet& sheet_text, std::uint64_t sheet_size,
                   const std::filesystem::path& file, const std::filesystem::path& chosen,
                   const ProgressCallback& progress) {
  int code = 0;
  zip_t* archive = zip_open(platform::utf8_path(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = libzip_reason(&error);
    zip_error_fini(&error);
    throw Error(write_failed_message(chosen, reason));
  }
  const auto fail = [&]() {
    const std::string reason = libzip_reason(zip_get_error(archive));
    zip_discard(archive);
    throw Error(write_failed_message(chosen, reason));
  };
  // Adds a part read from `source`, deflated; the archive owns the source once it is added.
  const auto add = [&](const char* name, zip_source_t* source) {
    if (source == nullptr) fail();
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail();
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 EXPORT_DEFLATE_LEVEL) != 0) {
      fail();
    }
  };
  const std::string fixed_parts[] = {
      std::string(XML_DECLARATION).append(CONTENT_TYPES),
      std::string(XML_DECLARATION).append(PACKAGE_RELATIONSHIPS),
      std::string(XML_DECLARATION)
          .append(WORKBOOK_HEAD)
          .append(sheet_text.name)
          .append(WORKBOOK_TAIL),
      std::string(XML_DECLARATION).append(WORKBOOK_RELATIONSHIPS),
      std::string(XML_DECLARATION).append(STYLES),
  };
  const char* fixed_names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                               "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
  for (std::size_t i = 0; i < std::size(fixed_parts); ++i) {
    add(fixed_names[i],
        zip_source_buffer(archive, fixed_parts[i].data(), fixed_parts[i].size(), 0));
  }
  SheetSource sheet(sheet_text, sheet_size, chosen, progress);
  add("xl/worksheets/sheet1.xml", zip_source_function(archive, &SheetSource::callback, &sheet));

  // The parts are read, deflated and written here.
  if (zip_close(archive) != 0) {
    if (sheet.failure()) {
      zip_discard(archive);
      std::rethrow_exception(sheet.failure());
    }
    fail();
  }
}

}  // namespace

std::string write_failed_message(const std::filesystem::path& path, std::string_view reason) {
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return fill_message(WRITE_FAILED_MESSAGE, {platform::utf8_path(path), reason});
}

namespace xlsx {

DeflateCalls set_deflate_calls(DeflateCalls calls) {
  return std::exchange(deflate_calls, std::move(calls));
}

SheetMeasure measure_sheet(const TextSheet& sheet, const ProgressCallback& progress) {
  check_layout(sheet);
  if (sheet.rows > MAX_DATA_ROWS)
    return {.bytes = 0, .too_many_rows = true, .long_text_row = std::nullopt};
  if (progress) progress(0, sheet.rows);
  Measurer measure;
  measure.stable = sheet.stable_texts;
  put_header(measure, sheet);
  RowReader rows(sheet);
  std::uint64_t reported_at = 0;
  for (std::size_t index = 0; index < sheet.rows; ++index) {
    if (progress && index > 0 &&
        (index % PROGRESS_EVERY_ROWS == 0 ||
         measure.scanned - reported_at >= MEASURE_PROGRESS_BYTES)) {
      progress(0, sheet.rows);
      reported_at = measure.scanned;
    }
    rows.put(measure, index);
    if (measure.longest > MAX_CELL_UNITS)
      return {.bytes = 0, .too_many_rows = false, .long_text_row = index};
  }
  measure.append(SHEET_TAIL);
  return {.bytes = measure.bytes, .too_many_rows = false, .long_text_row = std::nullopt};
}

void write_workbook(const TextSheet& sheet, const SheetMeasure& measure,
                    const std::filesystem::path& file, const std::filesystem::path& shown,
                    const ProgressCallback& progress) {
  if (!measure.fits()) throw std::invalid_argument("write_workbook: the sheet does not fit");
  write_package(sheet, measure.bytes, file, shown, progress);
}

}  // namespace xlsx
}  // namespace tarivo
