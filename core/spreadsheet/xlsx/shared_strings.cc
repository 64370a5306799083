#include "core/spreadsheet/xlsx/shared_strings.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xlsx/cell_text.h"
#include "core/spreadsheet/xlsx/stored_text.h"

namespace tarivo::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedStrings& strings) : strings_(strings) {}

  void on_start(std::string_view name, const char**) override {
    if (name == "si") {
      in_item_ = true;
      item_too_long_ = false;
      item_.clear();
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "t" && in_item_) {
      wants_text_ = phonetic_depth_ == 0;
    }
  }

  void on_end(std::string_view name) override {
    if (name == "t") {
      wants_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      // A reading after a restart passes over the strings that one before it published.
      if (items_++ < strings_.size()) return;
      if (item_.find("_x") != std::string::npos) decode_escapes(item_);
      const bool too_long = item_too_long_ || exceeds_cell_length(item_);
      strings_.publish(too_long ? std::string_view() : std::string_view(item_), too_long);
    }
    if (strings_.stopping_) throw SharedStrings::Stopped{};
  }

  // An item's text that passes the most a cell can take is dropped at once, so that a hostile
  // item costs no more memory than a long real one; a cell that shows it refuses the workbook.
  void on_text(std::string_view text) override {
    if (item_too_long_) return;
    if (text.size() > MAX_CELL_XML_BYTES - item_.size()) {
      item_.clear();
      item_too_long_ = true;
      return;
    }
    item_.append(text);
  }

  bool restartable() const override { return true; }
  // What was published stays, for a thread may be reading it already; the strings are read again
  // and passed over up to there.
  void restart() override {
    items_ = 0;
    item_.clear();
    in_item_ = false;
    item_too_long_ = false;
    phonetic_depth_ = 0;
    wants_text_ = false;
  }

 private:
  SharedStrings& strings_;
  bool in_item_ = false;
  // Whether the current item's text has passed MAX_CELL_XML_BYTES.
  bool item_too_long_ = false;
  int phonetic_depth_ = 0;
  // The text of the item being read, and the items read so far in this reading.
  std::string item_;
  std::size_t items_ = 0;
};

SharedStrings::SharedStrings()
    : blocks_(std::make_unique<std::unique_ptr<char[]>[]>(MAX_BLOCKS)),
      chunks_(std::make_unique<std::unique_ptr<Item[]>[]>(MAX_CHUNKS)) {}

SharedStrings::~SharedStrings() = default;

void SharedStrings::publish(std::string_view text, bool too_long) {
  const std::size_t index = published_.load(std::memory_order_relaxed);
  if ((index >> CHUNK_BITS) >= MAX_CHUNKS) {
    throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
  }
  std::unique_ptr<Item[]>& chunk = chunks_[index >> CHUNK_BITS];
  if (!chunk) chunk = std::make_unique<Item[]>(std::size_t{1} << CHUNK_BITS);
  Item& stored = chunk[index & ((std::size_t{1} << CHUNK_BITS) - 1)];
  if (too_long) {
    stored = {0, TOO_LONG};
  } else {
    constexpr std::size_t BLOCK_BYTES = std::size_t{1} << BLOCK_BITS;
    static_assert(MAX_CELL_XML_BYTES < BLOCK_BYTES);
    if (!blocks_[block_] || block_used_ + text.size() > BLOCK_BYTES) {
      if (blocks_[block_]) {
        ++block_;
        block_used_ = 0;
      }
      if (block_ >= MAX_BLOCKS) {
        throw Error(fill_message(TOO_LARGE_MESSAGE, {std::to_string(MAX_INFLATED_BYTES >> 20)}));
      }
      blocks_[block_] = std::make_unique_for_overwrite<char[]>(BLOCK_BYTES);
    }
    if (!text.empty()) std::memcpy(blocks_[block_].get() + block_used_, text.data(), text.size());
    stored = {static_cast<std::uint32_t>((block_ << BLOCK_BITS) + block_used_),
              static_cast<std::uint32_t>(text.size())};
    block_used_ += text.size();
  }
  published_.store(index + 1, std::memory_order_seq_cst);
  if (index + 1 >= wanted_.load(std::memory_order_seq_cst)) {
    std::lock_guard lock(mutex_);
    published_cv_.notify_all();
  }
}

void SharedStrings::finish() {
  {
    std::lock_guard lock(mutex_);
    complete_ = true;
  }
  published_cv_.notify_all();
}

bool SharedStrings::wait_for(std::size_t index, const std::function<void()>& tick) const {
  if (index < size()) return true;
  // A waiting reader wakes for a batch of strings rather than for each, so that the two threads
  // do not take turns string by string.
  constexpr std::size_t BATCH = 4096;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wanted_.store(index + BATCH, std::memory_order_seq_cst);
      published_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] {
        return complete_ || published_.load(std::memory_order_seq_cst) >= index + BATCH;
      });
      wanted_.store(SIZE_MAX, std::memory_order_relaxed);
    }
    if (index < size()) return true;
    if (complete_) return false;
    if (tick) tick();
  }
}

void SharedStrings::read_into(Package& package, std::string_view part) {
  struct Finish {
    SharedStrings& strings;
    ~Finish() { strings.finish(); }
  } finish{*this};
  SharedStringsHandler handler(*this);
  std::vector<char> buffer;
  try {
    package.parse(part, handler, buffer);
  } catch (const Stopped&) {
  }
}

}  // namespace tarivo::xlsx
