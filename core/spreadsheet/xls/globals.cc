#include "core/spreadsheet/xls/globals.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/number_formats.h"
#include "core/spreadsheet/xls/encryption.h"

namespace tarivo::xls {

namespace {

// The stream name that ICU conversion errors name.
constexpr std::string_view BIFF5_STREAM = "Book";

// The ICU name of a Windows code page number as CODEPAGE records hold them.
std::string icu_name(std::uint16_t code_page) {
  switch (code_page) {
    case 367:
      return "US-ASCII";
    case 10000:
    case 32768:
      return "macintosh";
    case 32769:
      return "windows-1252";
    default:
      break;
  }
  if (code_page >= 1250 && code_page <= 1258) return "windows-" + std::to_string(code_page);
  return "cp" + std::to_string(code_page);
}

// The BOF's kind of substream that an embedded chart object's stream starts with.
constexpr std::uint16_t CHART_SUBSTREAM = 0x0020;
constexpr std::uint16_t CHART_OBJECT_VERSION = 0x0580;

int biff_version_of(const Record& bof) {
  if (bof.type != record::BOF || bof.data.size() < 4) {
    damaged_records("the workbook stream does not start with a BOF record");
  }
  RecordReader reader({bof.data});
  const std::uint16_t version = reader.u16();
  // An embedded chart object's stream starts with a chart's BOF, or with the version 0x0580
  // that charts embedded by Excel 5 carry.
  if (reader.u16() == CHART_SUBSTREAM || version == CHART_OBJECT_VERSION) {
    throw Error(std::string(CHART_ONLY_MESSAGE));
  }
  if (version == 0x0600) return 8;
  if (version == 0x0500) return 5;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", version);
  throw Error(fill_message(UNSUPPORTED_BIFF_MESSAGE, {hex}));
}

// How often the shared strings report their progress.
constexpr std::uint32_t PROGRESS_STRINGS = 64 * 1024;

// The shared strings of an SST record and its CONTINUE records, which begin at `offset` in a
// stream of `stream_bytes`.
TextArena read_shared_strings(RecordReader reader, TextDecoder& text, std::size_t offset,
                              std::size_t stream_bytes, const ProgressCallback& progress) {
  reader.u32();  // how many cells use them
  const std::uint32_t unique = reader.u32();
  TextArena strings;
  // Each string takes at least three bytes, so the count cannot pass what the stream holds.
  strings.reserve(std::min<std::size_t>(unique, (stream_bytes - offset) / 3));
  std::string scratch;
  for (std::uint32_t i = 0; i < unique; ++i) {
    // Some writers count more strings than they store; the cells that name them are refused.
    if (reader.at_end()) break;
    if (progress && i % PROGRESS_STRINGS == 0) {
      progress(std::min(offset + reader.consumed(), stream_bytes), stream_bytes);
    }
    text.read(reader, 2, scratch);
    strings.add(scratch);
  }
  return strings;
}

}  // namespace

std::string_view TextArena::at(std::size_t index) const {
  std::size_t start = block_starts_[index / BLOCK];
  for (std::size_t i = index / BLOCK * BLOCK; i < index; ++i) start += length(i);
  return std::string_view(arena_).substr(start, length(index));
}

void TextArena::reserve(std::size_t count) {
  lengths_.reserve(lengths_.size() + count);
  block_starts_.reserve(block_starts_.size() + count / BLOCK + 1);
}

void TextArena::add(std::string_view text) {
  if (lengths_.size() % BLOCK == 0) {
    block_starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
  }
  if (text.size() >= LONG) {
    long_lengths_.emplace_back(static_cast<std::uint32_t>(lengths_.size()),
                               static_cast<std::uint32_t>(text.size()));
    lengths_.push_back(LONG);
  } else {
    lengths_.push_back(static_cast<std::uint16_t>(text.size()));
  }
  arena_.append(text);
}

std::size_t TextArena::length(std::size_t index) const {
  if (lengths_[index] != LONG) return lengths_[index];
  auto found = std::lower_bound(long_lengths_.begin(), long_lengths_.end(), index,
                                [](const std::pair<std::uint32_t, std::uint32_t>& entry,
                                   std::size_t i) { return entry.first < i; });
  return found->second;
}

TextDecoder::~TextDecoder() = default;
TextDecoder::TextDecoder(TextDecoder&&) noexcept = default;
TextDecoder& TextDecoder::operator=(TextDecoder&&) noexcept = default;

void TextDecoder::set_code_page(std::uint16_t code_page) {
  if (code_page != code_page_) converter_.reset();
  code_page_ = code_page;
}

void TextDecoder::read(RecordReader& reader, int count_bytes, std::string& out) {
  out.clear();
  const std::size_t count = count_bytes == 1 ? reader.u8() : reader.u16();
  if (biff_version_ == 5) {
    raw_.clear();
    reader.raw_bytes(count, raw_);
    if (!converter_) {
      try {
        converter_ = std::make_unique<Utf8Converter>(BIFF5_STREAM, icu_name(code_page_));
      } catch (const Error&) {
        throw Error(fill_message(UNKNOWN_CODE_PAGE_MESSAGE, {std::to_string(code_page_)}));
      }
    }
    converter_->convert(raw_, true, out);
    return;
  }
  // Some writers leave out the option byte of an empty text at the end of its record.
  if (count == 0 && reader.at_end()) return;
  const std::uint8_t options = reader.u8();
  const std::size_t runs = (options & 0x08) != 0 ? reader.u16() : 0;
  const std::size_t phonetic = (options & 0x04) != 0 ? reader.u32() : 0;
  reader.utf16_text(count, (options & 0x01) != 0, out);
  reader.skip(4 * runs + phonetic);
}

Globals read_globals(std::span<std::byte> stream, const ProgressCallback& progress) {
  RecordStream records(stream, 0);
  std::optional<Record> bof = records.next();
  if (!bof) damaged_records("the workbook stream is empty");
  Globals globals;
  globals.biff_version = biff_version_of(*bof);
  globals.text = std::make_unique<TextDecoder>(globals.biff_version);
  TextDecoder& text = *globals.text;
  std::unordered_map<std::uint16_t, FormatKind> formats;
  std::vector<std::uint16_t> xf_formats;
  std::string scratch;
  while (std::optional<Record> rec = records.next()) {
    if (rec->type == record::EOF_RECORD) break;
    RecordReader reader({rec->data});
    switch (rec->type) {
      case record::FILEPASS:
        // Every record after it is encrypted, or obfuscated with a password.
        if (globals.biff_version != 8) throw Error(std::string(PASSWORD_PROTECTED_MESSAGE));
        decrypt_with_default_password(stream, rec->data, records.position());
        break;
      case record::CODEPAGE:
        text.set_code_page(reader.u16());
        break;
      case record::DATEMODE:
        globals.date_system = reader.u16() == 1 ? DateSystem::from_1904 : DateSystem::from_1900;
        break;
      case record::BOUNDSHEET: {
        SheetEntry sheet;
        sheet.offset = reader.u32();
        sheet.state = reader.u8() & 0x03;
        sheet.type = reader.u8();
        text.read(reader, 1, sheet.name);
        globals.sheets.push_back(std::move(sheet));
        break;
      }
      case record::FORMAT: {
        if (rec->data.size() < 2) break;
        const std::uint16_t id = reader.u16();
        try {
          text.read(reader, globals.biff_version == 8 ? 2 : 1, scratch);
          formats[id] = format_kind(scratch);
        } catch (const Error&) {
          // The code's text is cut short or no text: the format is unknown, its cells numbers.
          formats[id] = FormatKind::number;
        }
        break;
      }
      case record::XF:
        // A record too short keeps its place, so that the formats after it keep their numbers.
        xf_formats.push_back(rec->data.size() >= 4 ? (reader.u16(), reader.u16()) : 0);
        break;
      case record::SST:
        globals.shared_strings = read_shared_strings(RecordReader(rec->data, records), text,
                                                     rec->offset, stream.size(), progress);
        break;
      default:
        break;
    }
  }
  globals.date_formats.reserve(xf_formats.size());
  for (std::uint16_t id : xf_formats) {
    auto custom = formats.find(id);
    FormatKind kind = custom != formats.end() ? custom->second : builtin_format_kind(id);
    globals.date_formats.push_back(kind == FormatKind::date ? 1 : 0);
  }
  return globals;
}

}  // namespace tarivo::xls
