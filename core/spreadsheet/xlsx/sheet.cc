#include "core/spreadsheet/xlsx/sheet.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/dates.h"
#include "core/spreadsheet/value_bounds.h"
#include "core/spreadsheet/xlsx/cell_text.h"
#include "core/spreadsheet/xlsx/stored_text.h"
#include "core/spreadsheet/xlsx/xml_space.h"

namespace tarivo::xlsx {

namespace {

enum class CellType {
  number,
  shared_string,
  inline_string,
  formula_string,
  boolean,
  error,
  date,
  other
};

// Read from the attribute's characters directly: this runs for every cell.
CellType cell_type(const char* t) {
  switch (t[0]) {
    case 's':
      if (t[1] == '\0') return CellType::shared_string;
      return std::strcmp(t, "str") == 0 ? CellType::formula_string : CellType::other;
    case 'n':
      return t[1] == '\0' ? CellType::number : CellType::other;
    case 'i':
      return std::strcmp(t, "inlineStr") == 0 ? CellType::inline_string : CellType::other;
    case 'b':
      return t[1] == '\0' ? CellType::boolean : CellType::other;
    case 'e':
      return t[1] == '\0' ? CellType::error : CellType::other;
    case 'd':
      return t[1] == '\0' ? CellType::date : CellType::other;
    default:
      return CellType::other;
  }
}

// A style index; 0 (the default style) when the text is not one.
std::uint32_t style_index(const char* text) {
  std::uint64_t index = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || index > UINT32_MAX / 10) return 0;
    index = index * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return index > UINT32_MAX ? 0 : static_cast<std::uint32_t>(index);
}

// Thrown on the scanning thread once the caller has stopped reading; never leaves read_sheet.
struct ScanStopped {};

// Takes a finished row: its index and its cells, which it may take over (swapping in cells whose
// storage the handler then reuses).
using RowSink = std::function<void(std::uint32_t index, std::span<SheetCell> cells)>;

class SheetHandler : public XmlHandler {
 public:
  SheetHandler(std::string_view part, const SharedStrings& strings, const DateStyles& styles,
               DateSystem date_system, const RowSink& on_row, const std::function<void()>& tick)
      : part_(part),
        strings_(strings),
        tick_(tick),
        styles_(styles),
        date_system_(date_system),
        on_row_(on_row) {
    buffer_.reserve(256);
  }

  void on_start(std::string_view name, const char** attributes) override {
    if (name == "c") {
      if (in_row_ && !in_cell_) start_cell(attributes);
    } else if (name == "v") {
      if (in_cell_) {
        has_value_ = true;
        wants_text_ = true;
      }
    } else if (name == "t") {
      if (in_inline_) wants_text_ = phonetic_depth_ == 0;
    } else if (name == "row") {
      if (in_sheet_data_ && !in_row_) start_row(attributes);
    } else if (name == "is") {
      if (in_cell_) {
        in_inline_ = true;
        has_value_ = true;
      }
    } else if (name == "rPh") {
      if (in_inline_) ++phonetic_depth_;
    } else if (name == "sheetData") {
      in_sheet_data_ = true;
    }
  }

  void on_end(std::string_view name) override {
    // Checked at every end tag, so that even a part without rows stops within microseconds.
    if (stopping_ != nullptr && stopping_->load(std::memory_order_relaxed)) throw ScanStopped{};
    if (name == "v" || name == "t") {
      wants_text_ = false;
    } else if (name == "c") {
      if (in_cell_) end_cell();
    } else if (name == "row") {
      if (in_row_) end_row();
    } else if (name == "is") {
      in_inline_ = false;
      wants_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "sheetData") {
      in_sheet_data_ = false;
    }
  }

  // A cell's text that passes the most a cell can take is refused at once, so that a hostile
  // cell costs no more memory than a long real one.
  void on_text(std::string_view text) override {
    if (text.size() > MAX_CELL_XML_BYTES - buffer_.size()) too_long();
    buffer_.append(text);
  }

  // Makes the handler stop the scan once `stopping` is set.
  void stop_when(const std::atomic<bool>& stopping) { stopping_ = &stopping; }

  bool restartable() const override { return true; }
  // The rows passed on already are read again but not passed on again.
  void restart() override {
    skipped_rows_ = delivered_rows_;
    delivered_rows_ = 0;
    in_sheet_data_ = in_row_ = in_cell_ = in_inline_ = has_value_ = false;
    wants_text_ = false;
    phonetic_depth_ = 0;
    row_ = next_row_ = column_ = next_column_ = 0;
    count_ = 0;
    buffer_.clear();
  }

 private:
  [[noreturn]] void invalid_position(std::string_view written) const {
    throw Error(fill_message(INVALID_POSITION_MESSAGE, {part_, written}));
  }

  [[noreturn]] void invalid_value(std::string_view what) const {
    throw Error(fill_message(INVALID_VALUE_MESSAGE,
                             {cell_name(column_, row_), std::string_view(buffer_), what}));
  }

  [[noreturn]] void too_long() const { refuse_long_cell(column_, row_); }

  void start_row(const char** attributes) {
    const char* number = find_attribute(attributes, "r");
    if (number != nullptr) {
      std::optional<std::uint32_t> row = row_of_number(number);
      if (!row) invalid_position(number);
      row_ = *row;
    } else {
      if (next_row_ >= MAX_ROWS) invalid_position(std::to_string(std::uint64_t{next_row_} + 1));
      row_ = next_row_;
    }
    in_row_ = true;
    count_ = 0;
    next_column_ = 0;
  }

  void end_row() {
    in_row_ = false;
    next_row_ = row_ + 1;
    if (count_ == 0) return;
    bool ordered = true;
    for (std::size_t i = 1; i < count_ && ordered; ++i) {
      ordered = cells_[i - 1].column < cells_[i].column;
    }
    if (!ordered) order_cells();
    if (delivered_rows_++ < skipped_rows_) return;
    on_row_(row_, std::span<SheetCell>(cells_.data(), count_));
  }

  // Cells written out of column order are sorted; of two cells in one column the later wins.
  void order_cells() {
    auto by_column = [](const SheetCell& a, const SheetCell& b) { return a.column < b.column; };
    std::stable_sort(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(count_),
                     by_column);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept > 0 && cells_[kept - 1].column == cells_[i].column) {
        cells_[kept - 1] = std::move(cells_[i]);
      } else {
        if (kept != i) cells_[kept] = std::move(cells_[i]);
        ++kept;
      }
    }
    count_ = kept;
  }

  // The r, t and s attributes of <c>, with or without a namespace prefix; returns r or null.
  const char* read_cell_attributes(const char** attributes) {
    const char* reference = nullptr;
    type_ = CellType::number;
    style_ = 0;
    for (; *attributes != nullptr; attributes += 2) {
      const char* name = attributes[0];
      char first = name[0];
      if (name[1] != '\0') {
        std::string_view local = local_name(name);
        if (local.size() != 1 || std::strncmp(name, "xmlns", 5) == 0) continue;
        first = local[0];
      }
      const char* value = attributes[1];
      if (first == 'r') {
        reference = value;
      } else if (first == 't') {
        type_ = cell_type(value);
      } else if (first == 's') {
        style_ = style_index(value);
      }
    }
    return reference;
  }

  void start_cell(const char** attributes) {
    const char* reference = read_cell_attributes(attributes);
    if (reference != nullptr) {
      std::optional<std::uint32_t> column = column_of_reference(reference);
      if (!column) invalid_position(reference);
      column_ = *column;
    } else {
      if (next_column_ >= MAX_COLUMNS) invalid_position(cell_name(next_column_, row_));
      column_ = next_column_;
    }
    in_cell_ = true;
    has_value_ = false;
    in_inline_ = false;
    phonetic_depth_ = 0;
    buffer_.clear();
  }

  void end_cell() {
    in_cell_ = false;
    in_inline_ = false;
    wants_text_ = false;
    next_column_ = column_ + 1;
    if (!has_value_) return;
    const bool text = type_ == CellType::inline_string || type_ == CellType::formula_string ||
                      type_ == CellType::other;
    if (text) decode_escapes(buffer_);
    if (exceeds_cell_length(buffer_)) too_long();
    switch (type_) {
      case CellType::shared_string:
        return add_shared_string();
      case CellType::inline_string:
      case CellType::formula_string:
      case CellType::other:
        return add_text(buffer_);
      case CellType::error:
        return add_text(trim_xml_space(buffer_));
      case CellType::boolean:
        return add_boolean();
      case CellType::date:
        return add_date();
      case CellType::number:
        return add_number();
    }
  }

  // <c t="s"><v>12</v></c>: the index of a shared string.
  void add_shared_string() {
    std::string_view text = trim_xml_space(buffer_);
    if (text.empty()) return;
    std::uint64_t index = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error != std::errc() || end != text.data() + text.size()) {
      invalid_value("shared string index");
    }
    if (!strings_.wait_for(index, tick_)) {
      throw Error(fill_message(
          SHARED_STRING_INDEX_MESSAGE,
          {cell_name(column_, row_), std::to_string(index), std::to_string(strings_.size())}));
    }
    if (strings_.too_long(index)) too_long();
    // A sheet shows its strings about in their order: the entries a few rows on are fetched now.
    strings_.prefetch_entry(index + 64);
    // The text itself is copied in on the caller's thread (RowQueue::deliver), which has the time
    // to spare: most strings were written long before and cost a trip to memory.
    next_cell().shared_string = static_cast<std::uint32_t>(index);
  }

  // <c t="b"><v>1</v></c>
  void add_boolean() {
    std::string_view text = trim_xml_space(buffer_);
    if (text.empty()) return;
    if (text == "1" || text == "true") {
      add_cell(CellValue(true));
    } else if (text == "0" || text == "false") {
      add_cell(CellValue(false));
    } else {
      invalid_value("truth value");
    }
  }

  // <c t="d"><v>2024-03-01T09:30:00</v></c>; a time alone is a time of day, and a text that is
  // no ISO date stays text.
  void add_date() {
    const std::string_view text = trim_xml_space(buffer_);
    if (std::optional<DateTime> date = parse_iso_date_time(text)) {
      add_cell(CellValue(*date));
    } else if (std::optional<std::string> time = parse_iso_time_of_day(text)) {
      add_text(*time);
    } else {
      add_text(buffer_);
    }
  }

  void add_number() {
    if (trim_xml_space(buffer_).empty()) return;
    std::optional<CellValue> number = parse_number(buffer_);
    if (!number) invalid_value("number");
    const auto* floating = std::get_if<double>(&number->value());
    if (floating != nullptr && std::isinf(*floating)) {
      refuse_large_number(column_, row_, trim_xml_space(buffer_));
    }
    if (styles_.is_date(style_)) {
      const auto& value = number->value();
      double serial = std::holds_alternative<double>(value)
                          ? std::get<double>(value)
                          : static_cast<double>(std::get<std::int64_t>(value));
      if (std::optional<CellValue> date = date_formatted_value(serial, date_system_)) {
        add_cell(std::move(*date));
        return;
      }
    }
    add_cell(std::move(*number));
  }

  // The next free cell of the row, placed in the current column.
  SheetCell& next_cell() {
    if (count_ == MAX_COLUMNS) invalid_position(cell_name(column_, row_));
    if (count_ == cells_.size()) cells_.emplace_back();
    SheetCell& cell = cells_[count_++];
    cell.column = column_;
    cell.shared_string = SheetCell::NOT_SHARED;
    return cell;
  }

  void add_cell(CellValue value) { next_cell().value = std::move(value); }

  // Text goes into the storage the cell's previous text had, sparing an allocation per cell.
  void add_text(std::string_view text) { next_cell().value.assign_text(text); }

  std::string_view part_;
  const SharedStrings& strings_;
  const std::function<void()>& tick_;
  const DateStyles& styles_;
  DateSystem date_system_;
  const RowSink& on_row_;
  const std::atomic<bool>* stopping_ = nullptr;

  bool in_sheet_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_inline_ = false;
  bool has_value_ = false;
  int phonetic_depth_ = 0;
  std::uint32_t row_ = 0;
  std::uint32_t next_row_ = 0;
  std::uint32_t column_ = 0;
  std::uint32_t next_column_ = 0;
  CellType type_ = CellType::number;
  std::uint32_t style_ = 0;
  std::string buffer_;
  // Reused from row to row; the first count_ cells are the current row's.
  std::vector<SheetCell> cells_;
  std::size_t count_ = 0;
  // Rows passed on (or passed over) in this reading, and rows a reading before a restart passed
  // on.
  std::uint64_t delivered_rows_ = 0;
  std::uint64_t skipped_rows_ = 0;
};

// The rows that the scanning thread hands to the caller's, in batches: a ring of BATCHES
// batches of up to BATCH_ROWS rows and, past its first row, BATCH_BYTES of cells and their text,
// so that the two threads meet once a batch rather than once a row, and a batch holds no more
// than about one row more than a few hundred KiB (a hostile sheet of wide rows or long texts
// cannot fill memory with batches).
class RowQueue {
 public:
  // `strings` gives the sizes of the shared strings that cells show, which count in a batch.
  explicit RowQueue(const SharedStrings& strings) : strings_(strings) {
    for (Batch& batch : batches_) batch.rows.reserve(BATCH_ROWS);
  }

  // The scanning thread's side. Takes the cells of row `index` into the batch being filled,
  // leaving the batch's earlier cells in their place for their storage to be reused, handing the
  // batch over when full; waits while every batch is full. Throws ScanStopped once the caller has
  // stopped.
  void push(std::uint32_t index, std::span<SheetCell> cells) {
    Batch& batch = batches_[tail_];
    if (batch.cells.size() < batch.used + cells.size())
      batch.cells.resize(batch.used + cells.size());
    for (SheetCell& cell : cells) {
      batch.bytes += sizeof(SheetCell);
      SheetCell& taken = batch.cells[batch.used++];
      if (cell.shared_string != SheetCell::NOT_SHARED) {
        batch.bytes += strings_.at(cell.shared_string).size();
        // The value is filled in on the caller's thread, into the storage the batch's cell has.
        taken.column = cell.column;
        taken.shared_string = cell.shared_string;
        continue;
      }
      if (const std::string* text = cell.value.text()) batch.bytes += text->size();
      std::swap(taken, cell);
    }
    batch.rows.push_back({index, cells.size()});
    if (batch.rows.size() == BATCH_ROWS || batch.bytes >= BATCH_BYTES) hand_over();
  }

  // Hands over what is left and tells the caller that no more rows come.
  void finish() {
    std::lock_guard lock(mutex_);
    if (!batches_[tail_].rows.empty()) {
      tail_ = (tail_ + 1) % BATCHES;
      ++filled_;
    }
    finished_ = true;
    changed_.notify_all();
  }

  // The caller's side: calls `on_row` for every row in order until the scanning thread finishes,
  // and `tick` every few milliseconds while it waits. The cells that show a shared string get its
  // text from `strings` first. What either throws passes through.
  void deliver(const SharedStrings& strings, const RowHandler& on_row,
               const std::function<void()>& tick) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        while (filled_ == 0 && !finished_) {
          changed_.wait_for(lock, std::chrono::milliseconds(10));
          if (filled_ == 0 && !finished_ && tick) {
            lock.unlock();
            tick();
            lock.lock();
          }
        }
        if (filled_ == 0) return;
      }
      Batch& batch = batches_[head_];
      constexpr std::size_t AHEAD = 8;
      for (std::size_t i = 0; i < batch.used; ++i) {
        if (i + AHEAD < batch.used) {
          const std::uint32_t ahead = batch.cells[i + AHEAD].shared_string;
          if (ahead != SheetCell::NOT_SHARED) strings.prefetch(ahead);
        }
        SheetCell& shown = batch.cells[i];
        if (shown.shared_string != SheetCell::NOT_SHARED) {
          shown.value.assign_text(strings.at(shown.shared_string));
        }
      }
      std::size_t cell = 0;
      for (const Batch::Row& row : batch.rows) {
        on_row(
            SheetRow{row.index, std::span<const SheetCell>(batch.cells.data() + cell, row.cells)});
        cell += row.cells;
      }
      batch.rows.clear();
      batch.used = 0;
      batch.bytes = 0;
      {
        std::lock_guard lock(mutex_);
        head_ = (head_ + 1) % BATCHES;
        --filled_;
        changed_.notify_all();
      }
      if (tick) tick();
    }
  }

  // Throws ScanStopped once the caller has stopped; for the scanning thread while it waits.
  void check() {
    std::lock_guard lock(mutex_);
    if (stopped_) throw ScanStopped{};
  }

  // Makes the scanning thread stop at its next end tag.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stopping_ = true;
    changed_.notify_all();
  }

  // Set once stop() is called; for the handler's checks, which take no lock.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  static constexpr std::size_t BATCHES = 4;
  static constexpr std::size_t BATCH_ROWS = 2048;
  static constexpr std::size_t BATCH_BYTES = 512 * 1024;

  struct Batch {
    struct Row {
      std::uint32_t index;
      std::size_t cells;
    };
    std::vector<Row> rows;
    // Kept from batch to batch, so that a cell's text reuses the storage of the one before.
    std::vector<SheetCell> cells;
    std::size_t used = 0;
    // The cells' size and their texts' bytes, as the batch fills.
    std::size_t bytes = 0;
  };

  void hand_over() {
    std::unique_lock lock(mutex_);
    tail_ = (tail_ + 1) % BATCHES;
    ++filled_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return filled_ < BATCHES || stopped_; });
    if (stopped_) throw ScanStopped{};
  }

  const SharedStrings& strings_;
  std::array<Batch, BATCHES> batches_;
  // Guarded by mutex_, as are the batches' hand-over: the next batch to deliver and to fill, and
  // how many are filled.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::size_t filled_ = 0;
  bool finished_ = false;
  bool stopped_ = false;
  std::atomic<bool> stopping_ = false;
};

}  // namespace

void read_sheet(Package& package, std::string_view part, const SharedStrings& strings,
                const DateStyles& styles, DateSystem date_system, const RowHandler& on_row,
                const std::function<void()>& tick) {
  // The sheet is scanned on a thread of its own while the caller's thread takes its rows, so that
  // building from the rows and scanning share two cores; progress stays on the caller's thread.
  RowQueue queue(strings);
  std::exception_ptr failure;
  std::thread scanning([&] {
    try {
      const RowSink push = [&](std::uint32_t index, std::span<SheetCell> cells) {
        queue.push(index, cells);
      };
      // A cell waiting for its shared string stops waiting when the caller stops.
      const std::function<void()> check = [&] { queue.check(); };
      SheetHandler handler(part, strings, styles, date_system, push, check);
      handler.stop_when(queue.stopping());
      std::vector<char> buffer;
      package.parse(part, handler, buffer);
    } catch (const ScanStopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    queue.finish();
  });
  try {
    queue.deliver(strings, on_row, tick);
  } catch (...) {
    queue.stop();
    scanning.join();
    throw;
  }
  scanning.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarivo::xlsx
