// The OLE2 compound file (Compound File Binary Format) that holds an Excel 97-2003 workbook: a
// small file system of sectors, from which the reader takes one stream. Internal to
// core/spreadsheet/xls/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.h"

namespace tarivo::xls {

// Returns whether `head`, a file's first bytes, starts like a compound file: the first four bytes
// of its signature D0 CF 11 E0 A1 B1 1A E1, which a truncated file keeps too.
//   is_compound_file(bytes of "\xD0\xCF\x11\xE0...") == true
bool is_compound_file(std::span<const std::byte> head);

// The directory and sector tables of a compound file held in memory. Every sector chain is
// walked within the file's bounds and never twice over a sector, so a damaged or hostile file
// ends in an Error (DAMAGED_COMPOUND_FILE_MESSAGE with the reason), never in a loop or a read
// outside the bytes.
class CompoundFile {
 public:
  // Reads the header, the sector allocation tables and the directory of `bytes`, which must
  // outlive the object.
  explicit CompoundFile(std::span<const std::byte> bytes);

  // Whether the root storage holds a stream of this name, compared without regard to ASCII case.
  // Streams inside other storages (an embedded object's) do not count.
  bool has_stream(std::string_view name) const;

  // The bytes of the root storage's stream of this name (case aside), or nothing when absent.
  // `progress`, when set, hears the bytes copied so far out of the stream's size, first before
  // any is copied. The stream is never given more room than the file's sectors can fill.
  //   CompoundFile(bytes).read_stream("Workbook")->size() == the stream's declared size
  std::optional<std::vector<std::byte>> read_stream(std::string_view name,
                                                    const ProgressCallback& progress = {}) const;

  // The same, but for a stream in regular sectors that run forward, as writers lay them out,
  // whose bytes are moved to the front of `file`, the bytes this object was made from, and
  // returned in it, so that the stream costs no copy beside the file. `file` is then taken and
  // this object may no longer be read from; a stream of other sectors is copied as read_stream
  // copies it, and `file` left as it was.
  //   std::optional<std::vector<std::byte>> stream = CompoundFile(bytes).take_stream("Book",
  //   bytes);
  std::optional<std::vector<std::byte>> take_stream(std::string_view name,
                                                    std::vector<std::byte>& file,
                                                    const ProgressCallback& progress = {}) const;

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    // The entries of the storage's red-black tree of children, or NO_ENTRY.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };

  // The sectors of the chain from `start` in `table`, each below `count`, the sectors there are.
  std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                   std::uint64_t count) const;
  // The bytes of a sector; the file's last one may be cut short.
  std::span<const std::byte> sector(std::uint32_t index) const;
  // The same for the sectors of tables, which must be whole.
  std::span<const std::byte> full_sector(std::uint32_t index) const;
  const Entry* find(std::string_view name) const;

  std::span<const std::byte> bytes_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t mini_sector_size_ = 64;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  // The stream of the root entry, in which streams below the cutoff keep their mini sectors.
  std::vector<std::byte> mini_stream_;
};

}  // namespace tarivo::xls
