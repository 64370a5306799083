/*
 * Serializes little-endian integers and doubles, BIFF records and workbook streams, and wraps
 * streams in a compound file image built in one string. workbook_stream sizes its globals once
 * with placeholder sheet offsets, since a BOUNDSHEET's length does not depend on the offset it
 * holds, then writes each sheet's real position. compound_file_of pads the streams, finds how many
 * allocation table and DIFAT sectors are needed, links every chain in the table, and then writes
 * the header, table, DIFAT, directory and stream sectors in that order.
 */
#include "tests/support/xls_fixture.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

namespace tarivo::test_support {

namespace {

// Sentinels of the allocation table: an unused sector, a chain's end, and sectors holding the
// table itself or the DIFAT; FREE also marks an absent sibling or child in a directory entry.
constexpr std::uint32_t FREE = 0xFFFFFFFF;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FAT_SECTOR = 0xFFFFFFFD;
constexpr std::uint32_t DIFAT_SECTOR = 0xFFFFFFFC;
// The allocation table sectors that the header lists itself; the DIFAT lists the rest.
constexpr std::size_t HEADER_FAT_SLOTS = 109;

void append32(std::string& out, std::uint32_t value) { out += le32(value); }

}  // namespace

std::string le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string f64(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

std::string record(std::uint16_t type, const std::string& body) {
  return le16(type) + le16(static_cast<std::uint32_t>(body.size())) + body;
}

std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf) {
  return le16(row) + le16(column) + le16(xf);
}

std::string text8(const std::string& text) {
  // The 0 after the count is the option byte for one byte per character: text8("ab") is 02 00 00
  // 61 62.
  return le16(static_cast<std::uint32_t>(text.size())) + '\0' + text;
}

std::string empty_shared_strings(std::uint32_t count) {
  // A CONTINUE body is 3 × 2740 = 8220 bytes and the SST body 8 + 3 × 2737 = 8219, both within the
  // 8224 bytes a BIFF8 record body may hold.
  constexpr std::size_t PER_RECORD = 2740;
  // The SST record's 8-byte head takes the room of nearly three strings.
  const std::size_t first = std::min<std::size_t>(count, PER_RECORD - 3);
  std::string out;
  out.reserve(std::size_t{count} * 3 + (count / PER_RECORD + 2) * 4 + 8);
  out += record(0x00FC, le32(count) + le32(count) + std::string(3 * first, '\0'));
  const std::string full = record(0x003C, std::string(3 * PER_RECORD, '\0'));
  // For count 6000 the SST takes 2737 strings, one full CONTINUE 2740, and a last one the
  // remaining 523; for count 0 the SST holds only its two zero counts.
  std::size_t left = count - first;
  for (; left >= PER_RECORD; left -= PER_RECORD) out += full;
  if (left > 0) out += record(0x003C, std::string(3 * left, '\0'));
  return out;
}

std::string workbook_stream(int biff, const std::string& globals,
                            const std::vector<SheetSpec>& sheets) {
  auto bof = [&](std::uint16_t kind) {
    return biff == 8 ? record(0x0809, le16(0x0600) + le16(kind) + std::string(12, '\0'))
                     : record(0x0809, le16(0x0500) + le16(kind) + std::string(4, '\0'));
  };
  // Each BOUNDSHEET holds the sheet's BOF offset, its state and type bytes and its name after a
  // one-byte length; BIFF8 puts a zero option byte before the name, BIFF5 does not.
  auto boundsheets = [&](const std::vector<std::uint32_t>& offsets) {
    std::string out;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      std::string name = std::string(1, static_cast<char>(sheets[i].name.size())) +
                         (biff == 8 ? std::string(1, '\0') : std::string()) + sheets[i].name;
      out += record(0x0085, le32(offsets[i]) + static_cast<char>(sheets[i].state) +
                                static_cast<char>(sheets[i].type) + name);
    }
    return out;
  };
  const std::string eof = record(0x000A, "");
  std::vector<std::uint32_t> offsets(sheets.size());
  // The offsets are still zero, which leaves the records' size unchanged, so `at` is already where
  // the first sheet starts: BIFF8, empty globals, one sheet "Sheet1" give 20 + 0 + 18 + 4 = 42.
  const std::size_t at = bof(5).size() + globals.size() + boundsheets(offsets).size() + eof.size();
  std::string bodies;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    offsets[i] = static_cast<std::uint32_t>(at + bodies.size());
    bodies += bof(0x0010) + sheets[i].records + eof;
  }
  // Appended in place: the globals may be hundreds of megabytes.
  std::string out;
  out.reserve(at + bodies.size());
  out += bof(5);
  out += globals;
  out += boundsheets(offsets);
  out += eof;
  out += bodies;
  return out;
}

std::string compound_file_of(std::vector<Node> nodes, bool looping, unsigned sector_shift) {
  const std::size_t sector = std::size_t{1} << sector_shift;
  const std::size_t per_sector = sector / 4;
  std::size_t data_sectors = 0;
  for (Node& node : nodes) {
    // Padding to at least 4096 bytes, the mini stream cutoff written in the header, keeps each
    // stream in ordinary sectors; the padded length, zeros included, becomes the size in its
    // directory entry.
    node.bytes.resize(
        std::max<std::size_t>(4096, (node.bytes.size() + sector - 1) / sector * sector), '\0');
    data_sectors += node.bytes.size() / sector;
  }
  // Entries: the root (0), the root's streams, the storage, the embedded streams.
  std::vector<std::size_t> top;
  std::vector<std::size_t> inner;
  for (std::size_t n = 0; n < nodes.size(); ++n) (nodes[n].embedded ? inner : top).push_back(n);
  const std::size_t entries = 1 + nodes.size() + (inner.empty() ? 0 : 1);
  const std::size_t directory_sectors = (entries * 128 + sector - 1) / sector;
  // The allocation table covers every sector, its own and the DIFAT's among them.
  std::size_t fat_sectors = 1;
  std::size_t difat_sectors = 0;
  // Grows the table one sector at a time until it can map its own sectors, the DIFAT's, the
  // directory's and the data's; DIFAT sectors hold per_sector − 1 table numbers and a link, and
  // only past the header's 109. With 512-byte sectors and one 4096-byte stream, one table sector
  // covers 128 ≥ 1 + 0 + 1 + 8, so the loop stops at once.
  for (;;) {
    difat_sectors = fat_sectors > HEADER_FAT_SLOTS
                        ? (fat_sectors - HEADER_FAT_SLOTS + per_sector - 2) / (per_sector - 1)
                        : 0;
    if (fat_sectors * per_sector >=
        fat_sectors + difat_sectors + directory_sectors + data_sectors) {
      break;
    }
    ++fat_sectors;
  }
  // Sectors count from the one after the header: table sectors from 0, then the DIFAT, the
  // directory and the streams, so sector n lies at byte (n + 1) × sector.
  const auto first_difat = static_cast<std::uint32_t>(fat_sectors);
  const auto first_directory = static_cast<std::uint32_t>(fat_sectors + difat_sectors);
  std::vector<std::uint32_t> fat(fat_sectors * per_sector, FREE);
  for (std::size_t i = 0; i < fat_sectors; ++i) fat[i] = FAT_SECTOR;
  for (std::size_t i = 0; i < difat_sectors; ++i) fat[first_difat + i] = DIFAT_SECTOR;
  auto chain = [&](std::uint32_t first, std::size_t count, std::uint32_t last_points_to) {
    for (std::uint32_t i = 0; i < count; ++i) {
      fat[first + i] = i + 1 < count ? first + i + 1 : last_points_to;
    }
  };
  chain(first_directory, directory_sectors, END_OF_CHAIN);
  std::vector<std::uint32_t> starts;
  auto next = static_cast<std::uint32_t>(first_directory + directory_sectors);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const std::size_t count = nodes[n].bytes.size() / sector;
    starts.push_back(next);
    // With `looping`, the first node's last sector points back to its own first, so its chain
    // never reaches END_OF_CHAIN.
    chain(next, count, looping && n == 0 ? next : END_OF_CHAIN);
    next += static_cast<std::uint32_t>(count);
  }

  const bool version4 = sector_shift == 12;
  std::string out;
  out.reserve((1 + next) * sector);
  out += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le16(0x003E) +
         le16(version4 ? 4 : 3) + le16(0xFFFE) + le16(sector_shift) + le16(6) +
         std::string(6, '\0');
  // A version 3 file leaves the count of directory sectors 0.
  append32(out, version4 ? static_cast<std::uint32_t>(directory_sectors) : 0);
  append32(out, static_cast<std::uint32_t>(fat_sectors));
  append32(out, first_directory);
  append32(out, 0);
  append32(out, 4096);          // the mini stream's cutoff
  append32(out, END_OF_CHAIN);  // no mini allocation table
  append32(out, 0);
  append32(out, difat_sectors > 0 ? first_difat : END_OF_CHAIN);
  append32(out, static_cast<std::uint32_t>(difat_sectors));
  // Since the table starts at sector 0, the header's slots name table sectors 0 to 108 directly;
  // unused slots are FREE.
  for (std::size_t i = 0; i < HEADER_FAT_SLOTS; ++i) {
    append32(out, i < fat_sectors ? static_cast<std::uint32_t>(i) : FREE);
  }
  // The header fills 512 bytes; with 4096-byte sectors the rest of the first sector is zeros.
  out.resize(sector, '\0');
  for (const std::uint32_t entry : fat) append32(out, entry);
  // Each DIFAT sector lists the next allocation table sectors, then points to the next of its own.
  std::size_t listed = HEADER_FAT_SLOTS;
  for (std::size_t d = 0; d < difat_sectors; ++d) {
    for (std::size_t slot = 0; slot + 1 < per_sector; ++slot, ++listed) {
      append32(out, listed < fat_sectors ? static_cast<std::uint32_t>(listed) : FREE);
    }
    append32(out, d + 1 < difat_sectors ? static_cast<std::uint32_t>(first_difat + d + 1)
                                        : END_OF_CHAIN);
  }
  // A 128-byte entry: the name widened byte by byte to UTF-16LE in 64 bytes, its byte length with
  // terminator ("Workbook" gives 18), the type (5 root, 1 storage, 2 stream), color 1, no left
  // sibling, zeroed class id, state and times, then start sector and 64-bit size.
  auto entry = [](const std::string& entry_name, std::uint8_t type, std::uint32_t right,
                  std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    std::string e;
    for (char c : entry_name) e += le16(static_cast<unsigned char>(c));
    e.resize(64, '\0');
    e += le16(static_cast<std::uint32_t>(entry_name.size() + 1) * 2);
    e += static_cast<char>(type);
    e += '\x01';
    e += le32(FREE) + le32(right) + le32(child);
    e += std::string(16 + 4 + 16, '\0');
    e += le32(start) + le32(static_cast<std::uint32_t>(size)) +
         le32(static_cast<std::uint32_t>(size >> 32));
    return e;
  };
  const auto storage = static_cast<std::uint32_t>(1 + top.size());
  // The root has no mini stream, so it starts at END_OF_CHAIN with size 0; its child, entry 1, is
  // the first top-level stream or, with none, the storage.
  std::string directory = entry("Root Entry", 5, FREE, 1, END_OF_CHAIN, 0);
  for (std::size_t i = 0; i < top.size(); ++i) {
    const std::uint32_t right =
        i + 1 < top.size() ? static_cast<std::uint32_t>(i + 2) : (inner.empty() ? FREE : storage);
    directory +=
        entry(nodes[top[i]].name, 2, right, FREE, starts[top[i]], nodes[top[i]].bytes.size());
  }
  if (!inner.empty()) directory += entry("MBD00000001", 1, FREE, storage + 1, 0, 0);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const std::uint32_t right =
        i + 1 < inner.size() ? storage + 2 + static_cast<std::uint32_t>(i) : FREE;
    directory +=
        entry(nodes[inner[i]].name, 2, right, FREE, starts[inner[i]], nodes[inner[i]].bytes.size());
  }
  directory.resize(directory_sectors * sector, '\0');
  out += directory;
  // Streams follow in node order, matching the start sectors assigned above; each buffer is
  // released once copied, so a large stream is not held twice.
  for (Node& node : nodes) {
    out += node.bytes;
    std::string().swap(node.bytes);
  }
  return out;
}

std::string compound_file(std::string stream, const std::string& name, bool looping,
                          unsigned sector_shift) {
  std::vector<Node> nodes;
  nodes.push_back({name, std::move(stream)});
  return compound_file_of(std::move(nodes), looping, sector_shift);
}

}  // namespace tarivo::test_support
