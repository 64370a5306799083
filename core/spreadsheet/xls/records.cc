/*
 * Walks a BIFF workbook stream as records, each a 4-byte little-endian header (type, payload size)
 * followed by its payload, and reads fields across a record and the CONTINUE records after it.
 * RecordStream hands out whole records, or only a following CONTINUE payload when asked.
 * RecordReader keeps a cursor of part index and offset over the payloads. Built on a RecordStream,
 * it pulls each CONTINUE only as reads reach the end of the current payload, so the stream's
 * position moves on with the reader.
 */
#include "core/spreadsheet/xls/records.h"

#include <bit>
#include <cstring>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/utf8.h"

namespace tarivo::xls {

namespace {

std::uint16_t u16_at(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                    std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

}  // namespace

void damaged_records(std::string_view reason) {
  throw Error(fill_message(DAMAGED_RECORDS_MESSAGE, {reason}));
}

RecordStream::RecordStream(std::span<const std::byte> stream, std::size_t offset)
    : stream_(stream), at_(offset) {}

std::optional<Record> RecordStream::next() {
  // Fewer than four bytes left ends the walk quietly, so trailing bytes shorter than a header are
  // ignored.
  if (at_ + 4 > stream_.size()) return std::nullopt;
  const std::uint16_t type = u16_at(stream_, at_);
  const std::uint16_t size = u16_at(stream_, at_ + 2);
  if (at_ + 4 + size > stream_.size())
    damaged_records("a record runs past the end of the workbook stream");
  Record record{type, stream_.subspan(at_ + 4, size), at_};
  at_ += 4 + std::size_t{size};
  return record;
}

std::optional<std::span<const std::byte>> RecordStream::next_continuation() {
  // The type is peeked without consuming it, so next() here always finds a header, though it may
  // still throw on an overlong payload.
  if (at_ + 4 > stream_.size() || u16_at(stream_, at_) != record::CONTINUE) return std::nullopt;
  return next()->data;
}

RecordReader::RecordReader(std::vector<std::span<const std::byte>> parts)
    : parts_(std::move(parts)) {}

RecordReader::RecordReader(std::span<const std::byte> first, RecordStream& records)
    : parts_{first}, more_(&records) {}

// In the streaming form parts_ holds one slot that each CONTINUE payload overwrites, so it never
// grows; done_ keeps the finished sizes so consumed() counts across every part.
bool RecordReader::next_part() {
  if (part_ >= parts_.size()) return false;
  done_ += parts_[part_].size();
  at_ = 0;
  if (more_ != nullptr) {
    if (std::optional<std::span<const std::byte>> next = more_->next_continuation()) {
      parts_[part_] = *next;
      return true;
    }
    more_ = nullptr;
  }
  ++part_;
  return part_ < parts_.size();
}

bool RecordReader::settle() {
  // Loops so that zero-length parts, such as an empty CONTINUE, are stepped over.
  while (part_ < parts_.size() && at_ == parts_[part_].size()) {
    if (!next_part()) return false;
  }
  return part_ < parts_.size();
}

std::uint8_t RecordReader::u8() {
  if (!settle()) damaged_records("a record is shorter than its contents declare");
  return std::to_integer<std::uint8_t>(parts_[part_][at_++]);
}

std::uint16_t RecordReader::u16() {
  // The low byte is read in its own statement because the operands of | are unsequenced, which
  // would leave the byte order unspecified.
  const std::uint16_t low = u8();
  return static_cast<std::uint16_t>(low | u8() << 8);
}

std::uint32_t RecordReader::u32() {
  const std::uint32_t low = u16();
  return low | std::uint32_t{u16()} << 16;
}

double RecordReader::f64() {
  const std::uint64_t low = u32();
  return std::bit_cast<double>(low | std::uint64_t{u32()} << 32);
}

void RecordReader::skip(std::size_t count) {
  while (count > 0) {
    if (!settle()) damaged_records("a record is shorter than its contents declare");
    // Each step takes what is left of this part, e.g. skipping 10 with 4 bytes left takes 4, then
    // 6 from the next.
    const std::size_t step = std::min(count, parts_[part_].size() - at_);
    at_ += step;
    count -= step;
  }
}

bool RecordReader::at_end() { return !settle(); }

std::size_t RecordReader::consumed() const { return done_ + at_; }

void RecordReader::utf16_text(std::size_t count, bool wide, std::string& out) {
  Utf16ToUtf8 units(out);
  while (true) {
    if (part_ < parts_.size()) {
      std::span<const std::byte> part = parts_[part_];
      const std::size_t width = wide ? 2 : 1;
      // Counts whole characters left in this part: with 5 bytes left and `wide`, 2 characters.
      const std::size_t here = std::min(count, (part.size() - at_) / width);
      for (std::size_t i = 0; i < here; ++i, at_ += width) {
        units.add(wide ? u16_at(part, at_) : std::to_integer<std::uint32_t>(part[at_]));
      }
      count -= here;
    }
    if (count == 0) break;
    // The text goes on in the next record, which starts with the text's option byte again.
    if (!next_part() || parts_[part_].empty()) break;
    // Bit 0 of the option byte sets the width for the rest of the text.
    wide = (std::to_integer<unsigned>(parts_[part_][0]) & 0x01) != 0;
    at_ = 1;
  }
  if (count > 0) damaged_records("a text runs past the end of its record");
  units.finish();
}

void RecordReader::raw_bytes(std::size_t count, std::string& out) {
  while (count > 0) {
    if (!settle()) damaged_records("a text runs past the end of its record");
    const std::size_t step = std::min(count, parts_[part_].size() - at_);
    const auto* start = reinterpret_cast<const char*>(parts_[part_].data() + at_);
    out.append(start, step);
    at_ += step;
    count -= step;
  }
}

double rk_value(std::uint32_t rk) {
  // With bit 1 set the upper 30 bits are a signed integer, recovered by an arithmetic shift: 0x193
  // gives 100, and bit 0 then divides it to 1.0.
  double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                  : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  return (rk & 0x01) != 0 ? value / 100 : value;
}

}  // namespace tarivo::xls
