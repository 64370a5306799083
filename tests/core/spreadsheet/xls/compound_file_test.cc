// The compound file on its own: small files built here, with streams in regular sectors and in
// the mini stream, read back byte for byte; damaged ones end in an Error that names the damage.
#include "core/spreadsheet/xls/compound_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tarivo::xls {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The size of a regular sector in a version 3 file, and so the header's size too.
constexpr std::uint32_t SECTOR = 512;
// Each sector of the mini stream holds 64 bytes.
constexpr std::uint32_t MINI_SECTOR = 64;
// This marks the last sector of a chain in the allocation table or the mini allocation table.
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
// This marks a table entry that belongs to no chain. It also marks the directory links and header
// slots that are left unused.
constexpr std::uint32_t FREE = 0xFFFFFFFF;
// This marks a sector that holds the allocation table itself.
constexpr std::uint32_t FAT_SECTOR = 0xFFFFFFFD;

// The value is written little-endian, low byte first. Bits above the low 16 are dropped.
void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::byte>(value & 0xFF);
  bytes[at + 1] = static_cast<std::byte>(value >> 8 & 0xFF);
}

// The low half is written first, so 0x12345678 is stored as the bytes 78 56 34 12.
void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
  put16(bytes, at, value & 0xFFFF);
  put16(bytes, at + 2, value >> 16);
}

// Where sector `index` starts in the file: the header takes the first 512 bytes.
constexpr std::size_t sector_at(std::uint32_t index) { return (std::size_t{index} + 1) * SECTOR; }

// A stream's bytes that differ from sector to sector, so that a sector read out of place shows.
std::vector<std::byte> pattern(std::size_t size, unsigned seed) {
  // With a modulus of 251, sectors do not repeat one another: for seed 1, byte 0 is 1 but byte 512
  // is 3585 % 251 = 71.
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 7 + seed) % 251);
  return bytes;
}

// A stream to place in the built file: its directory name and its contents.
struct Stream {
  std::string name;
  std::vector<std::byte> bytes;
};

// A version 3 compound file (512-byte sectors, 64-byte mini sectors, a cutoff of 4096 bytes):
// sector 0 the allocation table, sector 1 the directory (the root entry, then one entry per
// stream, at most three, each the root's child), sector 2 the mini allocation table, then the mini
// stream, then each stream of 4096 bytes or more in sectors of its own, the last stream's last in
// the file.
struct Built {
  // The whole file image, which cases change before it is read.
  std::vector<std::byte> bytes;
  // Each stream's first sector: a mini sector for a stream below the cutoff.
  std::vector<std::uint32_t> first;

  // These sectors are fixed. Sector 0 is the allocation table, then the directory and the mini
  // allocation table, and the mini stream starts at sector 3. Regular streams follow after the
  // mini stream's sectors.
  static constexpr std::uint32_t DIRECTORY = 1;
  static constexpr std::uint32_t MINI_FAT = 2;
  static constexpr std::uint32_t MINI_STREAM = 3;

  // Where the directory entry of `entry` starts (0 the root, then the streams in order).
  static std::size_t entry_at(std::size_t entry) { return sector_at(DIRECTORY) + 128 * entry; }
  // Where the allocation table's entry for sector `index` lies.
  static std::size_t fat_at(std::uint32_t index) { return sector_at(0) + 4 * std::size_t{index}; }
  // Where the mini allocation table's entry for mini sector `index` lies.
  static std::size_t mini_fat_at(std::uint32_t index) {
    // There is one 4-byte entry per mini sector. The table is a single sector, so it has 128
    // entries.
    return sector_at(MINI_FAT) + 4 * std::size_t{index};
  }
};

// Small streams are laid into the mini stream in one pass, and larger ones are deferred. Their
// first sectors depend on how many sectors the mini stream takes, so they are chained only after
// that count is known. The header, both tables, the directory and the stream bytes are written
// last.
Built build(const std::vector<Stream>& streams) {
  // The allocation table is a single sector of 128 entries, so the built file holds at most 128
  // sectors, and unused entries stay FREE.
  std::vector<std::uint32_t> fat(SECTOR / 4, FREE);
  std::vector<std::uint32_t> mini_fat(SECTOR / 4, FREE);
  std::vector<std::byte> mini_stream;
  std::vector<std::byte> regular;
  Built built;
  // This links `count` consecutive entries from `first`, each pointing to the next and the last
  // ending the chain. For first 3 and count 2, entry 3 is 4 and entry 4 is END_OF_CHAIN, and a
  // count of 0 writes nothing.
  auto chain = [](std::vector<std::uint32_t>& table, std::uint32_t first, std::size_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      table[first + i] = i + 1 < count ? first + i + 1 : END_OF_CHAIN;
    }
  };
  std::vector<std::pair<const Stream*, std::uint32_t>> regular_streams;
  for (const Stream& stream : streams) {
    if (stream.bytes.size() < 4096) {
      // Each stream before this one is padded to whole mini sectors, so the mini stream's length
      // divided by 64 is this stream's first mini sector.
      const auto first = static_cast<std::uint32_t>(mini_stream.size() / MINI_SECTOR);
      const std::size_t count = (stream.bytes.size() + MINI_SECTOR - 1) / MINI_SECTOR;
      chain(mini_fat, first, count);
      built.first.push_back(first);
      mini_stream.insert(mini_stream.end(), stream.bytes.begin(), stream.bytes.end());
      // The stream is padded to a whole mini sector, so 100 bytes take 2 mini sectors and grow the
      // mini stream by 128.
      mini_stream.resize(std::size_t{first + count} * MINI_SECTOR);
    } else {
      built.first.push_back(0);  // known once the mini stream's sectors are counted
      // The index in built.first is kept so that the first sector can be filled in once the sector
      // is known.
      regular_streams.emplace_back(&stream, static_cast<std::uint32_t>(built.first.size() - 1));
    }
  }
  // The mini stream itself lives in regular sectors. Here 128 + 64 = 192 bytes round up to one
  // sector.
  const auto mini_sectors = static_cast<std::uint32_t>((mini_stream.size() + SECTOR - 1) / SECTOR);
  fat[0] = FAT_SECTOR;
  chain(fat, Built::DIRECTORY, 1);
  chain(fat, Built::MINI_FAT, 1);
  // Without a mini stream no sectors are chained for it, and the root entry then starts at
  // END_OF_CHAIN.
  if (mini_sectors > 0) chain(fat, Built::MINI_STREAM, mini_sectors);
  // For the default streams this is 3 + 1 = 4, so Workbook's 5000 bytes take sectors 4 to 13.
  std::uint32_t next = Built::MINI_STREAM + mini_sectors;
  for (auto [stream, at] : regular_streams) {
    const auto count = static_cast<std::uint32_t>((stream->bytes.size() + SECTOR - 1) / SECTOR);
    chain(fat, next, count);
    built.first[at] = next;
    regular.insert(regular.end(), stream->bytes.begin(), stream->bytes.end());
    // The buffer is padded to whole sectors, counted from the first regular stream's sector, so
    // that each later stream lands on its chain's sectors. For next 4, count 10 and one mini
    // sector, this is (4 + 10 - 3 - 1) * 512 = 5120 bytes.
    regular.resize(std::size_t{next + count - Built::MINI_STREAM - mini_sectors} * SECTOR);
    next += count;
  }

  std::vector<std::byte>& bytes = built.bytes;
  // The file is the header plus every sector up to `next`, which is 15 * 512 = 7680 bytes for the
  // default streams.
  bytes.assign(sector_at(next), std::byte{0});
  // These are the signature bytes the reader expects first. Case "a wrong signature" changes the
  // last of them.
  const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (std::size_t i = 0; i < sizeof signature; ++i) bytes[i] = std::byte{signature[i]};
  put16(bytes, 0x18, 0x3E);
  // This field holds the major version, 3.
  put16(bytes, 0x1A, 3);
  put16(bytes, 0x1C, 0xFFFE);
  // Sizes are stored as powers of two: 2^9 = 512 for a sector, and 2^6 = 64 for a mini sector just
  // below.
  put16(bytes, 0x1E, 9);
  put16(bytes, 0x20, 6);
  put32(bytes, 0x2C, 1);  // sectors of the allocation table
  put32(bytes, 0x30, Built::DIRECTORY);
  // This is the cutoff: a stream shorter than this many bytes lives in the mini stream.
  put32(bytes, 0x38, 4096);
  put32(bytes, 0x3C, Built::MINI_FAT);
  // The mini allocation table starts at Built::MINI_FAT and takes one sector.
  put32(bytes, 0x40, 1);
  put32(bytes, 0x44, END_OF_CHAIN);  // no further list of allocation table sectors
  // The first of the header's 109 slots for allocation table sectors names sector 0, and the rest
  // are FREE.
  put32(bytes, 0x4C, 0);
  for (std::size_t slot = 1; slot < 109; ++slot) put32(bytes, 0x4C + 4 * slot, FREE);
  // The allocation table is written into sector 0 and the mini table into sector 2.
  for (std::size_t i = 0; i < fat.size(); ++i) put32(bytes, Built::fat_at(0) + 4 * i, fat[i]);
  for (std::size_t i = 0; i < mini_fat.size(); ++i) {
    put32(bytes, Built::mini_fat_at(0) + 4 * i, mini_fat[i]);
  }
  // Each directory entry takes 128 bytes. The name is written one 16-bit unit per char, followed
  // by its length and type, three empty links, the start sector and the size.
  auto entry = [&](std::size_t index, const std::string& name, std::uint8_t type,
                   std::uint32_t start, std::size_t size) {
    const std::size_t at = Built::entry_at(index);
    for (std::size_t i = 0; i < name.size(); ++i) put16(bytes, at + 2 * i, name[i]);
    // The length is in bytes and counts the terminating null unit, so "Tiny" gives (4 + 1) * 2 =
    // 10.
    put16(bytes, at + 0x40, static_cast<std::uint32_t>(name.size() + 1) * 2);
    // The type is 5 for the root and 2 for a stream, and cases set 1 to make an entry a storage.
    bytes[at + 0x42] = std::byte{type};
    // The left link is at 0x44, the right at 0x48 and the child at 0x4C. All start empty and are
    // set below for the tree.
    put32(bytes, at + 0x44, FREE);
    put32(bytes, at + 0x48, FREE);
    put32(bytes, at + 0x4C, FREE);
    // For a stream below the cutoff this is a mini sector index, not a regular sector.
    put32(bytes, at + 0x74, start);
    put32(bytes, at + 0x78, static_cast<std::uint32_t>(size));
  };
  // The root's start and size locate the mini stream, which is 192 bytes for the default streams.
  entry(0, "Root Entry", 5, mini_sectors > 0 ? Built::MINI_STREAM : END_OF_CHAIN,
        mini_stream.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // Entry 0 is the root, so stream i sits at entry i + 1.
    entry(i + 1, streams[i].name, 2, built.first[i], streams[i].bytes.size());
  }
  // The root's children, each the right sibling of the one before (a tree of one branch).
  if (!streams.empty()) put32(bytes, Built::entry_at(0) + 0x4C, 1);
  for (std::size_t i = 1; i < streams.size(); ++i) {
    // Entry i's right sibling is i + 1, which gives the chain root, child 1, then 2, then 3.
    put32(bytes, Built::entry_at(i) + 0x48, static_cast<std::uint32_t>(i + 1));
  }
  std::copy(mini_stream.begin(), mini_stream.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(sector_at(Built::MINI_STREAM)));
  std::copy(
      regular.begin(), regular.end(),
      bytes.begin() + static_cast<std::ptrdiff_t>(sector_at(Built::MINI_STREAM + mini_sectors)));
  return built;
}

// The file most cases start from: a stream of ten regular sectors (the last one part full),
// one of two mini sectors and one of one.
const std::vector<Stream>& streams() {
  // The streams are built once and shared. Workbook's 5000 bytes fill nine sectors and leave 392
  // bytes in the tenth, Small's 100 bytes take two mini sectors, and Tiny's 40 bytes take one.
  static const std::vector<Stream> streams = {
      {"Workbook", pattern(5000, 1)}, {"Small", pattern(100, 2)}, {"Tiny", pattern(40, 3)}};
  return streams;
}
// These are directory entry indices, so a stream's slot in Built::first is its index minus one.
constexpr std::size_t WORKBOOK = 1;  // directory entries, after the root
constexpr std::size_t SMALL = 2;
constexpr std::size_t TINY = 3;

// This builds the exact text the reader's Error carries, with the reason in parentheses.
std::string damaged(const std::string& reason) {
  return "The workbook is damaged: its Excel 97-2003 (.xls) compound file cannot be read (" +
         reason + ").";
}

// Each case builds a fresh file, applies its change if it has one, and compares the stream read
// back. A size of 0 gives an empty stream even though its chain still names a mini sector. Cutting
// 100 bytes leaves Workbook whole, since its tenth sector holds only 392 bytes, so a short final
// sector is read without complaint.
TEST(CompoundFile, ReadsBackEachStreamExactly) {
  struct Case {
    const char* name;
    // An empty change leaves the default file as it is, and is tested at the call below.
    std::function<void(Built&)> change;
    const char* stream;
    std::vector<std::byte> bytes;
  };
  const Case cases[] = {
      {"a stream in regular sectors, its last one part full", {}, "Workbook", pattern(5000, 1)},
      {"a stream over two mini sectors", {}, "Small", pattern(100, 2)},
      {"a stream in one mini sector", {}, "Tiny", pattern(40, 3)},
      {"an empty stream",
       [](Built& b) { put32(b.bytes, Built::entry_at(TINY) + 0x78, 0); },
       "Tiny",
       {}},
      {"a file whose last sector is cut short after the stream's end",
       [](Built& b) { b.bytes.resize(b.bytes.size() - 100); }, "Workbook", pattern(5000, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build(streams());
    if (c.change) c.change(built);
    const CompoundFile file(built.bytes);
    EXPECT_EQ(file.read_stream(c.stream), c.bytes);
  }
}

// has_stream and read_stream must agree. A name matches only in full, with ASCII letter case
// ignored, and the root entry never counts as a stream.
TEST(CompoundFile, FindsStreamsByNameWithoutRegardToAsciiCaseAndGivesNothingForOthers) {
  struct Case {
    const char* name;
    const char* stream;
    bool found;
  };
  const Case cases[] = {
      {"the name as stored", "Workbook", true},
      {"the name in capitals", "WORKBOOK", true},
      {"the name in small letters", "small", true},
      {"a name of mixed case", "tInY", true},
      {"a name the directory does not hold", "Book", false},
      {"a name that only starts like a stored one", "Work", false},
      {"a name that only continues a stored one", "Workbook2", false},
      {"the root entry, which is no stream", "Root Entry", false},
  };
  // No case changes the file, so one build serves them all.
  const Built built = build(streams());
  const CompoundFile file(built.bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file.has_stream(c.stream), c.found);
    EXPECT_EQ(file.read_stream(c.stream).has_value(), c.found);
  }
}

TEST(CompoundFile, GivesNothingForAStorageOfTheNameAsked) {
  Built built = build(streams());
  // Type 1 makes Tiny a storage, which a lookup for a stream passes over.
  built.bytes[Built::entry_at(TINY) + 0x42] = std::byte{1};
  const CompoundFile file(built.bytes);
  EXPECT_FALSE(file.has_stream("Tiny"));
  EXPECT_EQ(file.read_stream("Tiny"), std::nullopt);
}

// Lookup walks the root's child tree by left and right links only. It does not descend into a
// storage's children, it visits each entry once when the links lead back, and it skips links past
// the directory's end.
TEST(CompoundFile, FindsOnlyTheStreamsOfTheRootStorage) {
  struct Case {
    const char* name;
    std::function<void(Built&)> change;
    bool tiny_found;
  };
  const Case cases[] = {
      {"a child of the root", {}, true},
      {"the root's child by a left link",
       [](Built& b) {
         // Small's right link is cleared and its left link points to Tiny instead.
         put32(b.bytes, Built::entry_at(SMALL) + 0x48, FREE);
         put32(b.bytes, Built::entry_at(SMALL) + 0x44, TINY);
       },
       true},
      {"a stream inside a storage below the root, as an embedded object keeps it",
       [](Built& b) {
         // Small becomes a storage whose only child is Tiny, and Small no longer has a right
         // sibling, so Tiny can be reached only through the storage.
         b.bytes[Built::entry_at(SMALL) + 0x42] = std::byte{1};
         put32(b.bytes, Built::entry_at(SMALL) + 0x48, FREE);
         put32(b.bytes, Built::entry_at(SMALL) + 0x4C, TINY);
       },
       false},
      {"a tree whose links lead back, read once",
       [](Built& b) { put32(b.bytes, Built::entry_at(TINY) + 0x48, WORKBOOK); }, true},
      {"a link beyond the directory, skipped",
       [](Built& b) { put32(b.bytes, Built::entry_at(SMALL) + 0x44, 1000); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build(streams());
    if (c.change) c.change(built);
    const CompoundFile file(built.bytes);
    EXPECT_EQ(file.has_stream("Tiny"), c.tiny_found);
    EXPECT_EQ(file.read_stream("Tiny").has_value(), c.tiny_found);
  }
}

// take_stream may reuse the buffer of the vector it is given. A stream in increasing regular
// sectors is moved to the front of that buffer, so the result holds the same data pointer. Any
// other stream is copied, and the file must stay untouched.
TEST(CompoundFile, TakesAStreamOutOfTheFileItsBytesCameFrom) {
  struct Case {
    const char* name;
    std::function<void(Built&)> change;
    const char* stream;
    std::vector<std::byte> bytes;
    bool in_place;
  };
  const Case cases[] = {
      {"sectors in increasing order, moved to the front", {}, "Workbook", pattern(5000, 1), true},
      {"sectors out of order, copied",
       [](Built& b) {
         // The stream's first two sectors swapped in the chain and in the file.
         const std::uint32_t first = b.first[WORKBOOK - 1];
         // The bytes of the stream's first two sectors change places.
         std::swap_ranges(b.bytes.begin() + static_cast<std::ptrdiff_t>(sector_at(first)),
                          b.bytes.begin() + static_cast<std::ptrdiff_t>(sector_at(first + 1)),
                          b.bytes.begin() + static_cast<std::ptrdiff_t>(sector_at(first + 1)));
         // The chain now starts at first + 1, which links back to first and then on to first + 2.
         // The bytes still read in order, but the sectors are no longer increasing.
         put32(b.bytes, Built::entry_at(WORKBOOK) + 0x74, first + 1);
         put32(b.bytes, Built::fat_at(first + 1), first);
         put32(b.bytes, Built::fat_at(first), first + 2);
       },
       "Workbook", pattern(5000, 1), false},
      {"a stream in the mini stream, copied", {}, "Small", pattern(100, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build(streams());
    if (c.change) c.change(built);
    std::vector<std::byte> file = built.bytes;
    // The buffer's address is kept before the call, so that the result can be checked for moved or
    // copied bytes.
    const std::byte* held = file.data();
    std::optional<std::vector<std::byte>> stream = CompoundFile(file).take_stream(c.stream, file);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(*stream, c.bytes);
    EXPECT_EQ(stream->data() == held, c.in_place);
    if (!c.in_place) {
      // A stream that was copied must leave the input bytes exactly as they were built.
      EXPECT_EQ(file, built.bytes);
    }
  }
}

// The first progress report is (0, 5000): nothing done yet, out of the stream's own size rather
// than the file's.
TEST(CompoundFile, ReportsItsProgressFromTheStartOfAStream) {
  const Built built = build(streams());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  CompoundFile(built.bytes).read_stream("Workbook", [&](std::uint64_t done, std::uint64_t total) {
    calls.emplace_back(done, total);
  });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{5000}));
}

// Each case damages one field of a fresh file and expects the exact message. A loop is Workbook's
// last sector, first + 9, pointing back to its first. For 110 table sectors the file is enlarged
// first, so that the only fault is the 110th sector missing from the header's 109 slots. The
// directory start of 500 lies past the table's 128 entries.
TEST(CompoundFile, EndsADamagedFileInAnErrorNamingTheDamage) {
  struct Case {
    const char* name;
    std::function<void(Built&)> damage;
    const char* stream;
    std::string message;
  };
  const Case cases[] = {
      {"a truncated header", [](Built& b) { b.bytes.resize(100); }, "Workbook",
       damaged("it is shorter than its 512-byte header")},
      {"a wrong signature", [](Built& b) { b.bytes[7] = std::byte{0}; }, "Workbook",
       damaged("its signature is wrong")},
      {"a sector size other than 512 or 4096 bytes", [](Built& b) { put16(b.bytes, 0x1E, 10); },
       "Workbook", damaged("its sector size is invalid")},
      {"a mini sector size other than 64 bytes", [](Built& b) { put16(b.bytes, 0x20, 7); },
       "Workbook", damaged("its mini sector size is invalid")},
      {"more allocation table sectors than the file has",
       [](Built& b) { put32(b.bytes, 0x2C, 1000); }, "Workbook",
       damaged("its allocation table is larger than the file")},
      {"allocation table sectors beyond the header's 109 with no list of them",
       [](Built& b) {
         // The file is enlarged so that a size check cannot catch this damage before the list of
         // table sectors is read.
         b.bytes.resize(b.bytes.size() + 110 * SECTOR);
         put32(b.bytes, 0x2C, 110);
       },
       "Workbook", damaged("the list of its allocation table sectors is cut short")},
      {"an allocation table sector beyond the file", [](Built& b) { put32(b.bytes, 0x4C, 100); },
       "Workbook", damaged("it is truncated")},
      {"a directory whose first entry is no root",
       [](Built& b) { b.bytes[Built::entry_at(0) + 0x42] = std::byte{1}; }, "Workbook",
       damaged("its root entry is missing")},
      {"a directory chain that points outside the allocation table",
       [](Built& b) { put32(b.bytes, 0x30, 500); }, "Workbook",
       damaged("a sector chain points outside the allocation table")},
      {"a root entry declaring more mini stream than its sectors hold",
       [](Built& b) { put32(b.bytes, Built::entry_at(0) + 0x78, 2000); }, "Workbook",
       damaged("its mini stream is shorter than declared")},
      {"a sector chain that loops",
       [](Built& b) {
         // Workbook's tenth and last sector now leads back to its first.
         put32(b.bytes, Built::fat_at(b.first[WORKBOOK - 1] + 9), b.first[WORKBOOK - 1]);
       },
       "Workbook", damaged("a sector chain loops")},
      {"a mini sector chain that loops",
       [](Built& b) {
         // Small's second mini sector now leads back to its first.
         put32(b.bytes, Built::mini_fat_at(b.first[SMALL - 1] + 1), b.first[SMALL - 1]);
       },
       "Small", damaged("a sector chain loops")},
      {"a sector chain that points outside the allocation table",
       [](Built& b) { put32(b.bytes, Built::fat_at(b.first[WORKBOOK - 1]), 500); }, "Workbook",
       damaged("a sector chain points outside the allocation table")},
      {"a stream that starts at a sector beyond the file",
       [](Built& b) {
         // One sector long, and not below a lowered cutoff, so that it is in regular sectors.
         put32(b.bytes, 0x38, SECTOR);
         // Sector 100 gets a valid end of chain, so the only fault is that it lies past the file's
         // 15 sectors.
         put32(b.bytes, Built::fat_at(100), END_OF_CHAIN);
         put32(b.bytes, Built::entry_at(WORKBOOK) + 0x74, 100);
         put32(b.bytes, Built::entry_at(WORKBOOK) + 0x78, SECTOR);
       },
       "Workbook", damaged("it is truncated")},
      {"a chain that runs on through the table past the file's sectors",
       [](Built& b) {
         // As a hostile file lists sectors it does not hold, declaring the size they would.
         const std::uint32_t last = b.first[WORKBOOK - 1] + 9;
         // Every table entry from Workbook's last sector on links to the next, up to entry 127.
         // The chain is consistent, loops nowhere and stays inside the table, so only the file's
         // end can stop it.
         for (std::uint32_t i = last; i + 1 < SECTOR / 4; ++i) {
           put32(b.bytes, Built::fat_at(i), i + 1);
         }
         put32(b.bytes, Built::fat_at(SECTOR / 4 - 1), END_OF_CHAIN);
         // The declared size of 100 sectors keeps the reader following the chain past the end of
         // the file.
         put32(b.bytes, Built::entry_at(WORKBOOK) + 0x78, 100 * SECTOR);
       },
       "Workbook", damaged("it is truncated")},
      {"a file that ends before its last stream's last sector",
       [](Built& b) { b.bytes.resize(b.bytes.size() - SECTOR); }, "Workbook",
       damaged("it is truncated")},
      {"a stream declaring more bytes than its chain holds",
       [](Built& b) { put32(b.bytes, Built::entry_at(WORKBOOK) + 0x78, 10000); }, "Workbook",
       damaged("a stream is shorter than its directory entry declares")},
      {"a mini sector beyond the end of the mini stream",
       [](Built& b) {
         // Mini sector 50 starts at byte 3200, but the mini stream is only 192 bytes long.
         put32(b.bytes, Built::mini_fat_at(50), END_OF_CHAIN);
         put32(b.bytes, Built::entry_at(TINY) + 0x74, 50);
       },
       "Tiny", damaged("a mini sector lies outside the mini stream")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build(streams());
    c.damage(built);
    // Constructing or reading may throw. The Error's message must equal the expected text exactly.
    EXPECT_THAT([&] { CompoundFile(built.bytes).read_stream(c.stream); },
                ThrowsMessage<Error>(StrEq(c.message)));
  }
}

// Only the first four signature bytes are checked. Three are not enough, and the bytes after the
// fourth may be anything.
TEST(IsCompoundFile, KnowsACompoundFileByTheStartOfItsSignature) {
  struct Case {
    const char* name;
    std::vector<unsigned char> head;
    bool compound;
  };
  const Case cases[] = {
      {"the whole signature", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, true},
      {"its first four bytes, as a truncated file keeps them", {0xD0, 0xCF, 0x11, 0xE0}, true},
      {"its first four bytes before others", {0xD0, 0xCF, 0x11, 0xE0, 0, 0, 0, 0}, true},
      {"three bytes of it", {0xD0, 0xCF, 0x11}, false},
      {"a zip package's head", {'P', 'K', 3, 4, 20, 0, 6, 0}, false},
      {"a head that differs in its fourth byte",
       {0xD0, 0xCF, 0x11, 0xE1, 0xA1, 0xB1, 0x1A, 0xE1},
       false},
      {"an empty file", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte values are copied into std::byte, since the list above is written as unsigned char.
    std::vector<std::byte> head(c.head.size());
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = std::byte{c.head[i]};
    EXPECT_EQ(is_compound_file(head), c.compound);
  }
}

}  // namespace
}  // namespace tarivo::xls
