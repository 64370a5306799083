/*
 * Parses an OLE2 compound file held in memory and copies or moves out one stream of its root
 * storage. The constructor reads the header, gathers the allocation table's sectors from the
 * header and the DIFAT chain, loads the FAT, and walks the directory chain into entries_. It then
 * loads the mini FAT and the root's mini stream. chain, sector and full_sector bound every walk by
 * the file's size and throw through damaged on any inconsistency. read_stream and take_stream
 * locate a root-level entry with find, then gather its sectors from the FAT, or from the mini
 * stream when the stream is below the cutoff.
 */
#include "core/spreadsheet/xls/compound_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/utf8.h"

namespace tarivo::xls {

namespace {

// The constructor compares all eight bytes; is_compound_file compares only the first four.
constexpr std::array<unsigned char, 8> SIGNATURE = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t HEADER_FAT_SLOTS = 109;
constexpr std::size_t ENTRY_SIZE = 128;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t MAX_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;
constexpr std::uint8_t STREAM = 2;
constexpr std::uint8_t ROOT = 5;

[[noreturn]] void damaged(std::string_view reason) {
  throw Error(fill_message(DAMAGED_COMPOUND_FILE_MESSAGE, {reason}));
}

// Little-endian, low byte first: the bytes 34 12 read as 0x1234.
std::uint16_t u16(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                    std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

std::uint32_t u32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2))
                                                          << 16;
}

// Compares unit by unit after ascii_lower on both sides, each byte of `name` widened as unsigned;
// the lengths must match, so "workbook" matches a stored "Workbook".
bool same_name(const std::u16string& stored, std::string_view name) {
  return stored.size() == name.size() &&
         std::equal(stored.begin(), stored.end(), name.begin(), [](char16_t a, char b) {
           return ascii_lower(a) ==
                  ascii_lower(static_cast<char16_t>(static_cast<unsigned char>(b)));
         });
}

}  // namespace

bool is_compound_file(std::span<const std::byte> head) {
  // Four bytes suffice, so a file cut off inside its signature is still taken for a compound file
  // and then refused by the constructor as damaged.
  return head.size() >= 4 && std::memcmp(head.data(), SIGNATURE.data(), 4) == 0;
}

CompoundFile::CompoundFile(std::span<const std::byte> bytes) : bytes_(bytes) {
  if (bytes.size() < HEADER_SIZE) damaged("it is shorter than its 512-byte header");
  if (std::memcmp(bytes.data(), SIGNATURE.data(), SIGNATURE.size()) != 0) {
    damaged("its signature is wrong");
  }
  // The shifts give sizes as powers of two: 9 is 512-byte sectors and 12 is 4096-byte sectors;
  // mini sectors must be 64 bytes.
  const std::uint16_t sector_shift = u16(bytes, 0x1E);
  const std::uint16_t mini_shift = u16(bytes, 0x20);
  if (sector_shift != 9 && sector_shift != 12) damaged("its sector size is invalid");
  if (mini_shift != 6) damaged("its mini sector size is invalid");
  sector_size_ = std::uint32_t{1} << sector_shift;
  mini_sector_size_ = std::uint32_t{1} << mini_shift;
  // Streams smaller than this live in the mini stream; read_stream and take_stream compare each
  // stream's size against it.
  mini_cutoff_ = u32(bytes, 0x38);

  // The sectors that hold the allocation table: 109 listed in the header, the rest in a chain
  // of further sectors, each of which ends with the number of the next.
  const std::uint32_t fat_sectors = u32(bytes, 0x2C);
  // The header counts as a sector here, and a short last sector is rounded up: a 1,537-byte file
  // with 512-byte sectors gives 4.
  const std::uint64_t sectors_in_file = (bytes.size() + sector_size_ - 1) / sector_size_;
  // Refusing here keeps the reserve below within the file's size.
  if (fat_sectors > sectors_in_file) damaged("its allocation table is larger than the file");
  std::vector<std::uint32_t> fat_list;
  fat_list.reserve(fat_sectors);
  for (std::size_t i = 0; i < HEADER_FAT_SLOTS && fat_list.size() < fat_sectors; ++i) {
    fat_list.push_back(u32(bytes, 0x4C + 4 * i));
  }
  // Each DIFAT sector holds sector_size_/4 - 1 table sector numbers, followed by the number of the
  // next DIFAT sector in its last four bytes. For 512-byte sectors that is 127 numbers. With 200
  // table sectors, 109 come from the header and 91 from the first DIFAT sector.
  std::uint32_t difat = u32(bytes, 0x44);
  const std::uint32_t per_difat = sector_size_ / 4 - 1;
  for (std::uint64_t steps = 0; fat_list.size() < fat_sectors; ++steps) {
    // A marker where the next DIFAT sector should be means the list ends before it is complete.
    // Capping the steps at the file's sector count stops a DIFAT chain that loops.
    if (difat > MAX_SECTOR || steps > sectors_in_file) {
      damaged("the list of its allocation table sectors is cut short");
    }
    std::span<const std::byte> list = full_sector(difat);
    for (std::uint32_t i = 0; i < per_difat && fat_list.size() < fat_sectors; ++i) {
      fat_list.push_back(u32(list, 4 * i));
    }
    difat = u32(list, 4 * per_difat);
  }
  // Each table sector adds sector_size_/4 entries (128 for 512-byte sectors). Entry n gives the
  // sector that follows sector n in its chain.
  fat_.reserve(static_cast<std::size_t>(fat_sectors) * (sector_size_ / 4));
  for (std::uint32_t index : fat_list) {
    std::span<const std::byte> table = full_sector(index);
    for (std::size_t at = 0; at < sector_size_; at += 4) fat_.push_back(u32(table, at));
  }

  // The directory chain starts at the sector named at 0x30. An entry's index in entries_ is the
  // number that other entries' left, right and child links use.
  for (std::uint32_t index : chain(fat_, u32(bytes, 0x30), sectors_in_file)) {
    std::span<const std::byte> block = sector(index);
    for (std::size_t at = 0; at + ENTRY_SIZE <= block.size(); at += ENTRY_SIZE) {
      std::span<const std::byte> raw = block.subspan(at, ENTRY_SIZE);
      Entry entry;
      // The length at 0x40 counts bytes, the terminating zero included. Capping it at 64 keeps the
      // read inside the 64-byte name field, and a zero unit ends the name early.
      const std::size_t name_bytes = std::min<std::size_t>(u16(raw, 0x40), 64);
      for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
        char16_t c = u16(raw, i);
        if (c == 0) break;
        entry.name.push_back(c);
      }
      entry.type = std::to_integer<std::uint8_t>(raw[0x42]);
      entry.left = u32(raw, 0x44);
      entry.right = u32(raw, 0x48);
      entry.child = u32(raw, 0x4C);
      entry.start = u32(raw, 0x74);
      // Version 3 files keep only 32 bits of size; the high half may hold anything.
      entry.size =
          sector_shift == 9 ? u32(raw, 0x78) : u32(raw, 0x78) | std::uint64_t{u32(raw, 0x7C)} << 32;
      entries_.push_back(std::move(entry));
    }
  }
  // find starts from entry 0's child, and entry 0's start and size locate the mini stream, so it
  // must be the root.
  if (entries_.empty() || entries_.front().type != ROOT) damaged("its root entry is missing");

  const std::uint32_t mini_fat_start = u32(bytes, 0x3C);
  // A marker here means the file has no mini FAT, and mini_fat_ stays empty.
  if (mini_fat_start <= MAX_SECTOR) {
    for (std::uint32_t index : chain(fat_, mini_fat_start, sectors_in_file)) {
      std::span<const std::byte> table = full_sector(index);
      for (std::size_t at = 0; at < sector_size_; at += 4) mini_fat_.push_back(u32(table, at));
    }
  }
  const Entry& root = entries_.front();
  if (root.size > 0 && root.start <= MAX_SECTOR) {
    // Each sector of the chain lies in the file, so the room reserved is no more than the file.
    std::vector<std::uint32_t> sectors = chain(fat_, root.start, sectors_in_file);
    // Checked before reserving, so a declared size can reserve no more than the chain's sectors
    // hold.
    if (root.size > std::uint64_t{sectors.size()} * sector_size_) {
      damaged("its mini stream is shorter than declared");
    }
    mini_stream_.reserve(root.size);
    for (std::uint32_t index : sectors) {
      std::span<const std::byte> data = sector(index);
      mini_stream_.insert(mini_stream_.end(), data.begin(), data.end());
    }
    if (mini_stream_.size() < root.size) damaged("it is truncated");
    // The chain's last sector may hold bytes past the declared size; resizing drops them.
    mini_stream_.resize(root.size);
  }
}

bool CompoundFile::has_stream(std::string_view name) const { return find(name) != nullptr; }

std::optional<std::vector<std::byte>> CompoundFile::read_stream(
    std::string_view name, const ProgressCallback& progress) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  std::vector<std::byte> out;
  // The first report comes before any byte is copied, and it also comes for an empty stream.
  if (progress) progress(0, entry->size);
  if (entry->size == 0) return out;
  // Under the default cutoff of 4096, a stream of 4095 bytes is read in 64-byte mini sectors from
  // mini_stream_. A stream of 4096 bytes or more is read in regular sectors from the file.
  const bool mini = entry->size < mini_cutoff_;
  const std::uint32_t unit = mini ? mini_sector_size_ : sector_size_;
  // A mini stream's sectors are bounded by the cutoff, and checked against the mini stream below.
  const std::uint64_t units = mini ? UINT64_MAX : (bytes_.size() - 1) / unit;
  std::vector<std::uint32_t> sectors = chain(mini ? mini_fat_ : fat_, entry->start, units);
  // Refused before reserving, so a declared size larger than its chain can hold never reserves
  // memory.
  if (entry->size > std::uint64_t{sectors.size()} * unit) {
    damaged("a stream is shorter than its directory entry declares");
  }
  out.reserve(entry->size);
  // About every 4 MiB copied.
  constexpr std::size_t PROGRESS_SECTORS = 8192;
  std::size_t copied = 0;
  for (std::uint32_t index : sectors) {
    // The count is taken before each copy, so the report comes once every 8192 sectors.
    if (progress && ++copied % PROGRESS_SECTORS == 0) progress(out.size(), entry->size);
    if (mini) {
      const std::uint64_t at = std::uint64_t{index} * unit;
      // mini_stream_ was cut to the root's size, so a mini sector that reaches past it is refused
      // rather than read short.
      if (at + unit > mini_stream_.size()) damaged("a mini sector lies outside the mini stream");
      out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(at),
                 mini_stream_.begin() + static_cast<std::ptrdiff_t>(at + unit));
    } else {
      std::span<const std::byte> data = sector(index);
      out.insert(out.end(), data.begin(), data.end());
    }
    // Stops once the declared size is reached, so a chain longer than needed copies nothing more.
    if (out.size() >= entry->size) break;
  }
  if (out.size() < entry->size) damaged("it is truncated");
  // Drops the tail of the last sector.
  out.resize(entry->size);
  return out;
}

std::optional<std::vector<std::byte>> CompoundFile::take_stream(
    std::string_view name, std::vector<std::byte>& file, const ProgressCallback& progress) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  // Falls back to copying for a mini-sector stream, or when `file` is not the buffer this object
  // reads, compared by address and length.
  if (entry->size < mini_cutoff_ || file.data() != bytes_.data() || file.size() != bytes_.size()) {
    return read_stream(name, progress);
  }
  if (progress) progress(0, entry->size);
  std::vector<std::uint32_t> sectors =
      chain(fat_, entry->start, (bytes_.size() - 1) / sector_size_);
  if (entry->size > std::uint64_t{sectors.size()} * sector_size_) {
    damaged("a stream is shorter than its directory entry declares");
  }
  // Sector k of the stream moves to k * sector_size_, where sector k - 1 of the file was: with
  // the sectors in increasing order, no sector is overwritten before it has moved.
  if (!std::is_sorted(sectors.begin(), sectors.end())) return read_stream(name, progress);
  constexpr std::size_t PROGRESS_SECTORS = 8192;
  std::size_t at = 0;
  // `at` counts the bytes moved so far and is also where the next sector goes. The sorted,
  // distinct numbers give sectors[k] >= k, so each source at (sectors[k] + 1) * sector_size_ lies
  // beyond its destination. memmove allows the overlap.
  for (std::size_t k = 0; k < sectors.size() && at < entry->size; ++k) {
    if (progress && (k + 1) % PROGRESS_SECTORS == 0) progress(at, entry->size);
    std::span<const std::byte> data = sector(sectors[k]);
    const std::size_t here = std::min<std::uint64_t>(data.size(), entry->size - at);
    std::memmove(file.data() + at, data.data(), here);
    at += here;
  }
  if (at < entry->size) damaged("it is truncated");
  // The caller's vector is shrunk to the stream and then moved into the result, so it no longer
  // holds the file.
  file.resize(entry->size);
  return std::move(file);
}

// Follows table[at] from `start` until END_OF_CHAIN and records the sectors in order. `seen`
// admits each sector at most once, so the result has at most table.size() entries.
std::vector<std::uint32_t> CompoundFile::chain(const std::vector<std::uint32_t>& table,
                                               std::uint32_t start, std::uint64_t count) const {
  std::vector<std::uint32_t> sectors;
  std::vector<bool> seen(table.size());
  for (std::uint32_t at = start; at != END_OF_CHAIN; at = table[at]) {
    // A marker other than END_OF_CHAIN is caught here when it exceeds the table's size.
    if (at >= table.size()) damaged("a sector chain points outside the allocation table");
    // A sector past the file's end: the table may list more sectors than the file holds.
    if (at >= count) damaged("it is truncated");
    if (seen[at]) damaged("a sector chain loops");
    seen[at] = true;
    sectors.push_back(at);
  }
  return sectors;
}

std::span<const std::byte> CompoundFile::sector(std::uint32_t index) const {
  // The header takes the first sector-sized slot, so sector 0 starts at byte 512 with 512-byte
  // sectors and at byte 4096 with 4096-byte ones.
  const std::uint64_t at = (std::uint64_t{index} + 1) * sector_size_;
  // An index above MAX_SECTOR is a marker, never a sector.
  if (index > MAX_SECTOR || at >= bytes_.size()) damaged("it is truncated");
  // Some writers leave the last sector short of its full size.
  return bytes_.subspan(at, std::min<std::uint64_t>(sector_size_, bytes_.size() - at));
}

std::span<const std::byte> CompoundFile::full_sector(std::uint32_t index) const {
  std::span<const std::byte> data = sector(index);
  if (data.size() < sector_size_) damaged("it is truncated");
  return data;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
  // The root's children form a tree through their left and right links; each entry is visited
  // once, so a damaged tree that links back cannot loop.
  std::vector<bool> seen(entries_.size());
  // Only the root's children are searched; no entry's child link is followed, so streams inside
  // sub-storages are never found.
  std::vector<std::uint32_t> pending{entries_.front().child};
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    if (at == NO_ENTRY || at >= entries_.size() || seen[at]) continue;
    seen[at] = true;
    const Entry& entry = entries_[at];
    // An entry of the same name that is no stream is passed over, but its siblings are still
    // searched.
    if (entry.type == STREAM && same_name(entry.name, name)) return &entry;
    pending.push_back(entry.left);
    pending.push_back(entry.right);
  }
  return nullptr;
}

}  // namespace tarivo::xls
