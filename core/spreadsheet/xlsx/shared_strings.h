// The shared-string table of a workbook, kept in blocks that never move, so that the worksheet
// can be read on one thread while the table is still being read on another. Internal to the
// reader.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// The strings that cells of type "s" refer to by index. Each string is the text of its item:
// rich-text runs joined, phonetic runs (rPh) left out, _xHHHH_ escapes decoded. An item longer
// than a cell holds keeps no more than MAX_CELL_XML_BYTES of memory while it is read.
//
// One thread reads the table (read_into); others may meanwhile wait for a string (wait_for) and
// then read it: a string once published never changes or moves.
//   SharedStrings strings;
//   strings.begin_reading();
//   std::thread reading([&] { strings.read_into(package, part); });
//   if (strings.wait_for(12, tick)) use(strings.at(12));
class SharedStrings {
 public:
  SharedStrings();
  ~SharedStrings();
  SharedStrings(const SharedStrings&) = delete;
  SharedStrings& operator=(const SharedStrings&) = delete;

  // A table made empty is complete. begin_reading() makes it wait for read_into(), which reads
  // `part` into it, publishing each string as it is read, and marks the table complete at the
  // end, whether the part was read or failed (then rethrows what it threw). read_into stops early,
  // with the table complete, when stop() is called.
  void begin_reading() { complete_ = false; }
  void read_into(Package& package, std::string_view part);
  // Makes read_into stop at its next chunk.
  void stop() { stopping_ = true; }

  // Waits until string `index` is published or the table is complete; true when `index` is a
  // string of the table. While waiting it calls `tick` every few milliseconds; what `tick`
  // throws passes through.
  bool wait_for(std::size_t index, const std::function<void()>& tick) const;
  // Whether the table is complete (then size() is final).
  bool complete() const { return complete_; }

  // The strings published so far: all of them once complete.
  std::size_t size() const { return published_.load(std::memory_order_acquire); }
  // Whether the string at `index` (below size()) is longer than a cell holds (MAX_CELL_UNITS);
  // its text is then not kept, and at() gives "". A cell that shows it refuses the workbook.
  bool too_long(std::size_t index) const { return item(index).length == TOO_LONG; }
  // Asks the processor to fetch the text of string `index`, when published: a sheet shows its
  // strings about in their order, and most were written long enough before to have left the
  // caches.
  void prefetch(std::size_t index) const {
    if (index >= size()) return;
    const Item& found = item(index);
    if (found.length != TOO_LONG) {
      __builtin_prefetch(blocks_[found.start >> BLOCK_BITS].get() + (found.start & BLOCK_MASK));
    }
  }
  // The same for the entry of string `index` alone, which too_long() and at() read first.
  void prefetch_entry(std::size_t index) const {
    if (index < size()) __builtin_prefetch(&item(index));
  }
  // The string at `index`, which must be below size().
  std::string_view at(std::size_t index) const {
    const Item& found = item(index);
    if (found.length == TOO_LONG) return {};
    return std::string_view(blocks_[found.start >> BLOCK_BITS].get() + (found.start & BLOCK_MASK),
                            found.length);
  }

 private:
  friend class SharedStringsHandler;
  // Thrown inside read_into once stop() is called; never leaves it.
  struct Stopped {};
  // A string: where it starts (its block and offset in one number) and its length, or TOO_LONG.
  struct Item {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t TOO_LONG = UINT32_MAX;
  // Text blocks of 4 MiB, each holding whole strings (a string holds at most MAX_CELL_XML_BYTES),
  // and item chunks of 65,536. An item takes at least the 5 bytes of "<si/>" of the part's XML,
  // which the inflate bound caps, so fixed tables of blocks and chunks hold the largest table,
  // and starts fit in 32 bits.
  static constexpr unsigned BLOCK_BITS = 22;
  static constexpr std::uint32_t BLOCK_MASK = (std::uint32_t{1} << BLOCK_BITS) - 1;
  static constexpr unsigned CHUNK_BITS = 16;
  static constexpr std::size_t MAX_BLOCKS = 300;
  static constexpr std::size_t MAX_CHUNKS = (MAX_INFLATED_BYTES / 5 >> CHUNK_BITS) + 1;

  const Item& item(std::size_t index) const {
    return chunks_[index >> CHUNK_BITS][index & ((std::size_t{1} << CHUNK_BITS) - 1)];
  }
  // Stores `text` (TOO_LONG when `too_long`) as the next string and publishes it.
  void publish(std::string_view text, bool too_long);
  void finish();

  std::unique_ptr<std::unique_ptr<char[]>[]> blocks_;
  std::unique_ptr<std::unique_ptr<Item[]>[]> chunks_;
  // The writer's own: the block being filled and how much of it is used.
  std::size_t block_ = 0;
  std::size_t block_used_ = 0;
  std::atomic<std::size_t> published_ = 0;
  std::atomic<bool> complete_ = true;
  std::atomic<bool> stopping_ = false;
  // A waiting thread sleeps until published_ reaches wanted_ (or the table is complete).
  mutable std::atomic<std::size_t> wanted_ = SIZE_MAX;
  mutable std::mutex mutex_;
  mutable std::condition_variable published_cv_;
};

}  // namespace tarivo::xlsx
