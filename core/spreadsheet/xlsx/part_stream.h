// One part's inflated bytes as the XML parsers read them, under the size bounds that keep hostile
// packages harmless, and the count that all parts of one package share. Internal to the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/progress.h"
#include "core/spreadsheet/xlsx/xml_handler.h"

struct zip;

namespace tarivo::xlsx {

// The most inflated bytes one read takes from all parts together. A full worksheet of the
// largest catalogues (1,048,576 rows of code, description and rate) is about 150-300 MB of XML
// and its shared strings less than that, so 1 GiB leaves room while a zip bomb still stops
// within seconds and without memory growth (parts are streamed, never held).
inline constexpr std::uint64_t MAX_INFLATED_BYTES = std::uint64_t{1} << 30;
// Real parts compress at most about 25:1 (repetitive sheet XML); a part may inflate to
// MAX_INFLATE_RATIO times its compressed size once past RATIO_FREE_BYTES.
inline constexpr std::uint64_t MAX_INFLATE_RATIO = 200;
inline constexpr std::uint64_t RATIO_FREE_BYTES = std::uint64_t{16} << 20;

// What every part read from one package shares: the bytes inflated so far, held to
// MAX_INFLATED_BYTES, and the progress reported from them. Parts may be read on two threads at
// once: each counts here, and the thread that asked for progress reports what all have read.
class InflateTally {
 public:
  // Counts `bytes` more inflated bytes and, on the thread that asked for progress, reports
  // progress when they pass what was reported. Throws TOO_LARGE_MESSAGE past MAX_INFLATED_BYTES;
  // whatever the progress callback throws passes through.
  void count(std::uint64_t bytes);
  // Reports progress, on the thread that asked for it, when the other threads have read more
  // since; for a thread that waits on another.
  void tick();
  // Takes back `bytes` counted before, for a part that is read again from its beginning; the
  // progress already reported stays.
  void uncount(std::uint64_t bytes) { inflated_ -= bytes; }
  std::uint64_t inflated() const { return inflated_; }
  // Whether the progress callback has thrown (to cancel, usually): the other threads then stop at
  // once rather than finish.
  bool progress_threw() const { return progress_threw_; }

  // Throws TOO_LARGE_MESSAGE when `total` bytes would pass MAX_INFLATED_BYTES.
  //   tally.require_within_bound(tally.inflated() + declared_size);
  static void require_within_bound(std::uint64_t total);

  // Reports the bytes counted so far, out of `total`, to `progress` after each count on the
  // calling thread.
  void report_progress(ProgressCallback progress, std::uint64_t total);

 private:
  void report();

  std::atomic<std::uint64_t> inflated_ = 0;
  std::atomic<bool> progress_threw_ = false;
  ProgressCallback progress_;
  std::thread::id progress_thread_;
  std::uint64_t progress_total_ = 0;
  // The most reported so far: a part read again after the scanner handed it over reports
  // nothing until it passes this.
  std::uint64_t progress_reported_ = 0;
};

// Where a part is: its entry `index` in `archive`, its name as the reader asked for it (for the
// messages), and the compressed size its entry declares (0 when it declares none). Every call
// into libzip for `archive` holds `lock`, as parts of one archive may be read on two threads.
struct PartLocation {
  zip* archive = nullptr;
  std::mutex* lock = nullptr;
  std::uint64_t index = 0;
  std::string_view name;
  std::uint64_t compressed = 0;
};

// One part of a package, open for reading from its first byte. Both parsers read it through
// reader(), chunk by chunk; each chunk counts in the package's tally, and the part may inflate to
// no more than MAX_INFLATE_RATIO times its compressed size once past RATIO_FREE_BYTES.
//
// A second thread inflates the part ahead of the parser into a small ring of buffers, so that the
// inflate and the parse share two cores while memory stays bounded; a deflated part is inflated
// with ISA-L where the build has it (its raw deflate bytes read through libzip, with the CRC-32
// and the size checked as libzip checks them), any other through libzip. The thread stops when the
// stream is rewound or destroyed, whatever the parser threw; what the thread meets (damaged data,
// a CRC error) reaches the parser from read(), after the bytes that came before it.
//   PartStream stream(location, tally);
//   if (!scan_xml(stream.reader(), buffer, handler)) { stream.rewind(); /* expat reads it */ }
class PartStream {
 public:
  // Opens the part at `where`, counting into `tally`, which must outlive the stream.
  // Throws UNREADABLE_PART_MESSAGE (with libzip's reason) when the entry cannot be opened.
  PartStream(const PartLocation& where, InflateTally& tally);
  ~PartStream();
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  // Reads up to `size` next bytes into `buffer` and returns how many; 0 at the part's end.
  // Throws UNREADABLE_PART_MESSAGE (with libzip's reason: a CRC error, damaged data),
  // TOO_LARGE_MESSAGE and ZIP_BOMB_MESSAGE; what the progress callback throws passes through.
  std::size_t read(char* buffer, std::size_t size);

  // read() as the parsers take it; valid while the stream lives.
  const ReadBytes& reader() const { return reader_; }

  // Starts the part again from its first byte, for a second parser: what was read of it no
  // longer counts against MAX_INFLATED_BYTES. Throws as the constructor does.
  void rewind();

 private:
  class Pipe;
  void open();

  PartLocation where_;
  InflateTally& tally_;
  std::unique_ptr<Pipe> pipe_;
  std::uint64_t part_bytes_ = 0;
  ReadBytes reader_;
};

}  // namespace tarivo::xlsx
