#include "core/spreadsheet/xlsx/writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "core/error.h"
#include "core/platform/paths.h"
#include "core/platform/replace_file.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/xlsx/stored_text.h"
#include "core/spreadsheet/xlsx/writer_seam.h"
#include "core/spreadsheet/xlsx/xml_space.h"

#ifdef _WIN32
#include "core/platform/windows_error.h"
#endif

namespace tarivo {
namespace {

// The status that the next worksheet's first deflate call reports instead of its own; Z_OK for
// none. Set by tests only.
std::atomic<int> injected_deflate_failure{Z_OK};

// The header takes one of a worksheet's rows.
constexpr std::size_t MAX_DATA_ROWS = MAX_ROWS - 1;
constexpr std::size_t PROGRESS_EVERY_ROWS = 10'000;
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
constexpr std::string_view WORKBOOK =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"HSN\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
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
constexpr std::string_view SHEET_HEAD =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<cols><col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/>"
    "<col min=\"2\" max=\"2\" width=\"80\" customWidth=\"1\"/>"
    "<col min=\"3\" max=\"3\" width=\"10\" customWidth=\"1\"/></cols><sheetData>";
constexpr std::string_view SHEET_TAIL = "</sheetData></worksheet>";
// Cells go in order from column A, so they need no reference of their own.
constexpr std::string_view DATA_CELL = "<c t=\"inlineStr\"><is>";
constexpr std::string_view HEADER_CELL = "<c s=\"1\" t=\"inlineStr\"><is>";

// Whether `c` at either end of a text needs XML told to keep it: XML whitespace, but for the
// carriage return, which the text's stored form escapes (_x000D_).
bool is_kept_only_when_preserved(char c) { return c != '\r' && xlsx::is_xml_space(c); }

// Appends one row of inline-string cells; `Sink` has append(std::string_view) and learns the
// stored size of each text from `store(text)`, so measuring and writing share the layout.
template <typename Sink>
void put_row(Sink& sink, std::size_t sheet_row, std::string_view cell_start,
             const std::string_view (&cells)[3]) {
  char number[24];
  sink.append("<row r=\"");
  sink.append(
      std::string_view(number, std::to_chars(number, number + sizeof number, sheet_row).ptr));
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
  void append(std::string_view piece) { bytes += piece.size(); }
  void store(std::string_view text) {
    const xlsx::StoredTextSize size = xlsx::stored_text_size(text);
    bytes += size.bytes;
    longest = std::max(longest, size.units);
  }
};

struct Appender {
  std::string& out;
  void append(std::string_view piece) { out.append(piece); }
  void store(std::string_view text) { xlsx::append_stored_text(out, text); }
};

void put_table_row(auto& sink, std::size_t index, const HsnRow& row) {
  const std::string_view cells[3] = {row.hsn, row.description, row.rate};
  put_row(sink, index + 2, DATA_CELL, cells);
}

void put_header(auto& sink) {
  const std::string_view cells[3] = {HsnTable::COLUMNS[0], HsnTable::COLUMNS[1],
                                     HsnTable::COLUMNS[2]};
  sink.append(XML_DECLARATION);
  sink.append(SHEET_HEAD);
  put_row(sink, 1, HEADER_CELL, cells);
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
  SheetSource(const HsnTable& table, std::uint64_t size, const std::filesystem::path& path,
              const ProgressCallback& progress)
      : table_(table), size_(size), path_(path), progress_(progress) {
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
    put_header(sink);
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
    const std::size_t rows = table_.size();
    while (batch_.size() < BATCH_BYTES && next_row_ < rows) {
      if (next_row_ % PROGRESS_EVERY_ROWS == 0 && next_row_ > 0 && progress_) {
        progress_(next_row_, rows);
      }
      put_table_row(sink, next_row_, table_[next_row_]);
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
      int status = deflate(&stream_, finished_ ? Z_FINISH : Z_NO_FLUSH);
      if (injected_deflate_failure.load(std::memory_order_relaxed) != Z_OK) {
        status = injected_deflate_failure.exchange(Z_OK);
      }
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

  const HsnTable& table_;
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
void write_package(const HsnTable& table, std::uint64_t sheet_size,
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
      std::string(XML_DECLARATION).append(WORKBOOK),
      std::string(XML_DECLARATION).append(WORKBOOK_RELATIONSHIPS),
      std::string(XML_DECLARATION).append(STYLES),
  };
  const char* fixed_names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                               "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
  for (std::size_t i = 0; i < std::size(fixed_parts); ++i) {
    add(fixed_names[i],
        zip_source_buffer(archive, fixed_parts[i].data(), fixed_parts[i].size(), 0));
  }
  SheetSource sheet(table, sheet_size, chosen, progress);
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

namespace xlsx {

void fail_next_deflate(int zlib_status) { injected_deflate_failure = zlib_status; }

}  // namespace xlsx

std::string write_failed_message(const std::filesystem::path& path, std::string_view reason) {
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return fill_message(WRITE_FAILED_MESSAGE, {platform::utf8_path(path), reason});
}

void save_excel(const HsnTable& table, const std::filesystem::path& path,
                const ProgressCallback& progress) {
  // Checked before anything touches the disk; measuring also gives the worksheet's exact size.
  if (table.size() > MAX_DATA_ROWS) {
    throw Error(write_failed_message(
        path, fill_message(TOO_MANY_ROWS_REASON, {std::to_string(table.size())})));
  }
  Measurer measure;
  put_header(measure);
  for (std::size_t index = 0; index < table.size(); ++index) {
    put_table_row(measure, index, table[index]);
    if (measure.longest > MAX_CELL_UNITS) {
      throw Error(write_failed_message(
          path, fill_message(TEXT_TOO_LONG_REASON, {std::to_string(table[index].row_number)})));
    }
  }
  measure.append(SHEET_TAIL);

  // Only the file calls' own failures become messages here: whatever the progress callback
  // throws passes through unchanged.
  const auto system_failure = [&](const std::system_error& error) {
    return Error(write_failed_message(path, error.code().message()));
  };
  std::optional<platform::FileReplacement> file;
  try {
    file.emplace(path);
  } catch (const platform::FolderNotWritable&) {
    throw Error(write_failed_message(path, FOLDER_NOT_WRITABLE_REASON));
  } catch (const std::system_error& error) {
    throw system_failure(error);
  }
  write_package(table, measure.bytes, file->temporary(), path, progress);
  try {
    file->commit();
  } catch (const std::system_error& error) {
    throw system_failure(error);
  }
}

}  // namespace tarivo
