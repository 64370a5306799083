#include "bench/catalogue_generator.h"

#include <unistd.h>
#include <zip.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/import_rule.h"
#include "core/platform/paths.h"
#include "core/spreadsheet/limits.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// A small, fast generator with a fixed algorithm (splitmix64), so that every platform and
// standard library produces the same catalogue; the standard distributions are not portable.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound).
  std::uint32_t below(std::uint32_t bound) {
    return static_cast<std::uint32_t>((next() >> 32) * bound >> 32);
  }
  // A number in [low, high].
  std::uint32_t between(std::uint32_t low, std::uint32_t high) {
    return low + below(high - low + 1);
  }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 80> GOODS{
    "live animals",
    "horses",
    "asses, mules and hinnies",
    "live bovine animals",
    "live swine",
    "live sheep and goats",
    "live poultry, that is to say, fowls of the species gallus domesticus",
    "meat of bovine animals",
    "fish, fresh or chilled",
    "crustaceans, whether in shell or not",
    "milk",
    "cream",
    "milk and cream",
    "buttermilk",
    "curdled milk and cream",
    "yogurt",
    "butter and other fats and oils derived from milk",
    "ghee",
    "cheese and curd",
    "birds' eggs, in shell",
    "natural honey",
    "edible vegetables and certain roots and tubers",
    "potatoes",
    "tomatoes",
    "onions, shallots, garlic, leeks and other alliaceous vegetables",
    "coffee",
    "tea, whether or not flavoured",
    "pepper of the genus piper",
    "cardamoms",
    "turmeric (curcuma)",
    "wheat and meslin",
    "rice",
    "maize (corn)",
    "wheat or meslin flour",
    "soya beans, whether or not broken",
    "ground-nuts, not roasted or otherwise cooked",
    "cane or beet sugar",
    "cocoa beans, whole or broken, raw or roasted",
    "pasta, whether or not cooked or stuffed",
    "bread, pastry, cakes, biscuits and other bakers' wares",
    "jams, fruit jellies, marmalades",
    "mineral waters and aerated waters",
    "portland cement",
    "petroleum oils and oils obtained from bituminous minerals",
    "medicaments consisting of mixed or unmixed products",
    "soap and organic surface-active products",
    "perfumes and toilet waters",
    "new pneumatic tyres, of rubber",
    "leather further prepared after tanning",
    "handbags, whether or not with shoulder strap",
    "wood in the rough",
    "uncoated paper and paperboard",
    "silk yarn",
    "cotton yarn",
    "woven fabrics of cotton",
    "men's or boys' shirts",
    "women's or girls' dresses",
    "footwear with outer soles of rubber",
    "umbrellas and sun umbrellas",
    "carboys, bottles, flasks, jars, pots, of glass",
    "articles of jewellery and parts thereof",
    "flat-rolled products of iron or non-alloy steel",
    "copper wire",
    "aluminium foil",
    "hand tools",
    "machinery for the industrial preparation of food",
    "pumps for liquids",
    "automatic data processing machines",
    "printers, copying machines and facsimile machines",
    "telephones for cellular networks",
    "electric motors and generators",
    "motor cars and other motor vehicles",
    "bicycles and other cycles",
    "tricycles, scooters, pedal cars and similar wheeled toys",
    "seats, whether or not convertible into beds",
    "mattress supports; articles of bedding",
    "ball point pens; felt tipped pens",
    "paintings, drawings and pastels",
    "parts and accessories",
    "other",
};

constexpr std::array<std::string_view, 28> QUALIFIERS{
    "fresh or chilled",
    "frozen",
    "dried, salted or in brine",
    "in powder, granules or other solid forms",
    "not concentrated nor containing added sugar",
    "of a fat content, by weight, exceeding 6%",
    "of a fat content, by weight, not exceeding 1%",
    "whether or not roasted or decaffeinated",
    "put up in packings for retail sale",
    "in immediate packings of a net content not exceeding 2 kg",
    "other than those of heading 0401",
    "pure-bred breeding animals",
    "of a kind used for the manufacture of goods",
    "for industrial use",
    "knitted or crocheted",
    "of synthetic fibres",
    "not elsewhere specified or included",
    "including parts and accessories thereof",
    "weighing not more than 10 kg",
    "branded",
    "unbranded",
    "in bulk",
    "with a cylinder capacity not exceeding 1,000 cc",
    "containing 95% or more by weight of cotton",
    "of iron or steel",
    "of plastics",
    "other",
    "other, not specified",
};

// Phrases with characters outside ASCII, as real lists hold a few of them.
constexpr std::array<std::string_view, 14> NON_ASCII{
    "crème fraîche",      "purée of tomatoes",
    "café au lait mixes", "jalapeño peppers",
    "dahi (दही)",         "ghee (घी)",
    "chai patti (चाय)",   "haldi (हल्दी) powder",
    "men\u2019s shirts",  "children\u2019s garments",
    "\u2013 other",       "pâté de foie",
    "açaí pulp",          "doodh (दूध), pasteurised",
};

constexpr std::array<std::string_view, 6> SEPARATORS{", ", "; ", " - ", " of ", " and ", ": "};
constexpr std::array<std::string_view, 4> DASHES{"- ", "-- ", "--- ", "- - "};
constexpr std::array<std::string_view, 10> TEXT_RATES{"18%", "5%",  "12%",   "28%",  "0%",
                                                      "3%",  "18%", "0.25%", "18 %", "5 %"};
constexpr std::array<std::int64_t, 5> WHOLE_RATES{18, 5, 12, 28, 0};
constexpr std::array<double, 5> FRACTION_RATES{0.18, 0.05, 0.12, 0.28, 0.025};
constexpr std::array<std::string_view, 4> OTHER_RATES{"Nil", "Exempt", "18", "as applicable"};

// The stray whitespace added last makes a cell at most 4 characters longer, up to 250.
constexpr std::size_t MAX_DESCRIPTION = 246;
constexpr std::size_t MIN_DESCRIPTION = 10;

// Description lengths: mostly short to medium, a long tail up to the maximum; mean near 60.
std::size_t description_length(Random& random) {
  const std::uint32_t band = random.below(100);
  if (band < 20) return random.between(10, 30);
  if (band < 80) return random.between(30, 80);
  if (band < 97) return random.between(80, 160);
  return random.between(160, MAX_DESCRIPTION);
}

void to_upper_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

std::string description(Random& random) {
  const std::size_t target = description_length(random);
  std::string text;
  if (random.below(100) < 35) text += random.pick(DASHES);
  const bool non_ascii = random.below(100) < 6;
  if (non_ascii) {
    text += random.pick(NON_ASCII);
  } else {
    text += random.below(100) < 12 ? std::string_view("other") : random.pick(GOODS);
  }
  while (utf8_length(text) < target) {
    text += random.pick(SEPARATORS);
    const std::uint32_t kind = random.below(100);
    text += kind < 45 ? random.pick(QUALIFIERS) : kind < 55 ? "other" : random.pick(GOODS);
  }
  // Cut back to the target at a space, so no word (and no UTF-8 sequence) is split.
  if (utf8_length(text) > target) {
    std::size_t cut = text.size();
    while (cut > 0 && utf8_length(std::string_view(text).substr(0, cut)) > target) {
      cut = text.rfind(' ', cut - 1);
      if (cut == std::string::npos) cut = 0;
    }
    if (utf8_length(std::string_view(text).substr(0, cut)) >= MIN_DESCRIPTION) text.resize(cut);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == ',' || text.back() == ';' ||
                           text.back() == '-' || text.back() == ':')) {
    text.pop_back();
  }
  while (utf8_length(text) < MIN_DESCRIPTION) text += " - other";
  if (random.below(100) < 10) text += ':';
  while (utf8_length(text) > MAX_DESCRIPTION) {
    text.resize(utf8_previous(text, text.size()));  // one whole character
  }

  // Most official descriptions are in capitals; the rest in sentence case or as written.
  const std::uint32_t casing = random.below(100);
  if (casing < 65 && !non_ascii) {
    to_upper_ascii(text);
  } else if (casing < 90 && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 32);
  }

  // Stray whitespace of the kind that pasted and hand-edited cells carry.
  const std::uint32_t noise = random.below(1000);
  if (noise < 20) {
    text = " " + text + "  ";
  } else if (noise < 30) {
    if (const std::size_t space = text.find(' '); space != std::string::npos) {
      text.insert(space, " \t");
    }
  } else if (noise < 36) {
    if (const std::size_t space = text.rfind(' '); space != std::string::npos) {
      text.replace(space, 1, "\u00A0");
    }
  } else if (noise < 39) {
    if (const std::size_t space = text.find(' '); space != std::string::npos) {
      text.replace(space, 1, "\n");
    }
  }
  return text;
}

// One row of the code list before it is written: its code, as the list means it, and whether it
// is an "other" row, the catch-all under a heading or subheading.
struct ListEntry {
  std::string code;
  bool other = false;
};

// Walks the code space as the directory does, one heading at a time: a 4-digit heading, then a
// few 6-digit subheadings (some left out, as in real lists, so an item's chain skips a level),
// each with a few 8-digit items under it, the last of which is often "other". Headings go up
// through chapters 01..97 and start again at 01 once the space is spent, so a catalogue of a
// million rows repeats its codes.
class CodeWalk {
 public:
  ListEntry next(Random& random) {
    if (pending_.empty()) plan_heading(random);
    ListEntry entry = std::move(pending_.front());
    pending_.pop_front();
    return entry;
  }

 private:
  void advance_heading(Random& random) {
    heading_ += random.between(1, 6);
    if (heading_ > 99 || headings_left_ == 0) {
      chapter_ = chapter_ % 97 + 1;
      heading_ = random.between(1, 5);
      headings_left_ = random.between(5, 25);
    }
    --headings_left_;
  }

  void plan_heading(Random& random) {
    advance_heading(random);
    char heading[8];
    std::snprintf(heading, sizeof heading, "%02u%02u", chapter_, heading_);
    pending_.push_back({heading, false});
    const std::uint32_t subheadings = random.between(1, 5);
    for (std::uint32_t sub = 1; sub <= subheadings; ++sub) {
      const bool last_sub = sub == subheadings;
      const bool sub_other = last_sub && subheadings > 1 && random.below(100) < 30;
      char subheading[8];
      std::snprintf(subheading, sizeof subheading, "%02u", sub_other ? 90u : sub * 10);
      const std::string sub_code = std::string(heading) + subheading;
      const std::uint32_t items = random.between(0, 6);
      // A subheading without items is itself the leaf; one with items is sometimes left out.
      if (items == 0 || random.below(100) < 80) pending_.push_back({sub_code, sub_other});
      for (std::uint32_t item = 1; item <= items; ++item) {
        const bool item_other = item == items && items > 1 && random.below(100) < 40;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02u", item_other ? 90u : item * 10);
        pending_.push_back({sub_code + digits, item_other});
      }
    }
  }

  std::uint32_t chapter_ = 0;
  std::uint32_t heading_ = 100;
  std::uint32_t headings_left_ = 0;
  std::deque<ListEntry> pending_;
};

// The code cell of a row whose code is `digits`, as lists store it: mostly text, some numbers
// (chapters 01..09 then lose their leading zero and become invalid), some written with spaces,
// dots or a prefix, and some invalid (5 or 7 digits, 'N/A', blank).
CellValue code(Random& random, const std::string& digits) {
  const std::uint32_t kind = random.below(1000);
  if (kind < 760) return CellValue{digits};
  if (kind < 880) return CellValue{static_cast<std::int64_t>(std::stoll(digits))};
  if (kind < 900 && digits.size() == 8) {
    switch (random.below(3)) {
      case 0:
        return CellValue{digits.substr(0, 4) + " " + digits.substr(4, 2) + " " + digits.substr(6)};
      case 1:
        return CellValue{digits.substr(0, 4) + "." + digits.substr(4, 2)};
      default:
        return CellValue{"HSN " + digits.substr(0, 4)};
    }
  }
  if (kind < 900) return CellValue{digits};
  if (kind < 940) return CellValue{(digits + "0000").substr(0, random.below(2) ? 5 : 7)};
  if (kind < 960) return CellValue{random.below(2) ? "N/A" : "-"};
  return CellValue{};
}

// The description of an "other" row: the word alone, with the dashes that mark its level.
std::string other_description(Random& random) {
  std::string text = std::string(random.pick(DASHES)) + "other";
  const std::uint32_t casing = random.below(100);
  if (casing < 65) {
    to_upper_ascii(text);
  } else if (casing < 90) {
    text[text.size() - 5] = 'O';
  }
  if (random.below(100) < 20) text += ':';
  return text;
}

CellValue rate(Random& random) {
  const std::uint32_t kind = random.below(100);
  if (kind < 55) return CellValue{std::string(random.pick(TEXT_RATES))};
  if (kind < 75) return CellValue{random.pick(WHOLE_RATES)};
  if (kind < 85) return CellValue{random.pick(FRACTION_RATES)};
  if (kind < 95) return CellValue{std::string(random.pick(OTHER_RATES))};
  return CellValue{};
}

// Escapes text for XML character data. The generated texts hold no control characters and no
// "_xHHHH_" forms, so XML's own escapes are all they need.
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

// The worksheet and shared strings parts of a workbook as a spreadsheet program writes them:
// texts in the shared strings, each distinct text once, numbers in the cells.
class SheetParts {
 public:
  SheetParts() {
    sheet_ =
        std::string(XML_DECLARATION) + "<worksheet xmlns=\"" + MAIN_NAMESPACE + "\"><sheetData>";
  }

  void add_row(std::initializer_list<CellValue> cells) {
    ++rows_;
    const std::string number = std::to_string(rows_);
    sheet_ += "<row r=\"" + number + "\">";
    char column = 'A';
    for (const CellValue& cell : cells) {
      add_cell(std::string(1, column++) + number, cell);
    }
    sheet_ += "</row>";
  }

  std::string sheet() const { return sheet_ + "</sheetData></worksheet>"; }

  std::string shared_strings() const {
    std::string xml = std::string(XML_DECLARATION) + "<sst xmlns=\"" + MAIN_NAMESPACE +
                      "\" count=\"" + std::to_string(references_) + "\" uniqueCount=\"" +
                      std::to_string(strings_.size()) + "\">";
    for (const std::string& text : strings_) {
      xml += "<si><t xml:space=\"preserve\">";
      append_escaped(xml, text);
      xml += "</t></si>";
    }
    return xml + "</sst>";
  }

 private:
  void add_cell(const std::string& reference, const CellValue& cell) {
    const auto& value = cell.value();
    char digits[32];
    if (const auto* text = std::get_if<std::string>(&value)) {
      const auto [found, added] = index_.try_emplace(*text, strings_.size());
      if (added) strings_.push_back(*text);
      ++references_;
      sheet_ +=
          "<c r=\"" + reference + "\" t=\"s\"><v>" + std::to_string(found->second) + "</v></c>";
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
      const auto end = std::to_chars(digits, digits + sizeof digits, *whole).ptr;
      sheet_ += "<c r=\"" + reference + "\"><v>" + std::string(digits, end) + "</v></c>";
    } else if (const auto* floating = std::get_if<double>(&value)) {
      const auto end = std::to_chars(digits, digits + sizeof digits, *floating).ptr;
      sheet_ += "<c r=\"" + reference + "\"><v>" + std::string(digits, end) + "</v></c>";
    }
    // Missing cells are simply not stored, as spreadsheet programs do.
  }

  std::string sheet_;
  std::size_t rows_ = 0;
  std::vector<std::string> strings_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t references_ = 0;
};

// The other parts of a one-sheet workbook with shared strings.
std::vector<std::pair<const char*, std::string>> package_parts(std::string sheet,
                                                               std::string shared_strings) {
  const std::string relationship = std::string("<Relationship Id=\"");
  return {
      {"[Content_Types].xml",
       std::string(XML_DECLARATION) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>"},
      {"_rels/.rels", std::string(XML_DECLARATION) + "<Relationships xmlns=\"" +
                          RELATIONSHIPS_NAMESPACE + "\">" + relationship + "rId1\" Type=\"" +
                          RELATIONSHIP_TYPES +
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       std::string(XML_DECLARATION) + "<workbook xmlns=\"" + MAIN_NAMESPACE +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheets><sheet name=\"Catalogue\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(XML_DECLARATION) + "<Relationships xmlns=\"" + RELATIONSHIPS_NAMESPACE + "\">" +
           relationship + "rId1\" Type=\"" + RELATIONSHIP_TYPES +
           "worksheet\" Target=\"worksheets/sheet1.xml\"/>" + relationship + "rId2\" Type=\"" +
           RELATIONSHIP_TYPES + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", std::move(sheet)},
      {"xl/sharedStrings.xml", std::move(shared_strings)},
  };
}

[[noreturn]] void fail(const std::filesystem::path& path, const char* reason) {
  throw Error("Could not write the catalogue workbook " + platform::utf8_path(path) + ": " +
              reason + ".");
}

}  // namespace

void write_package(const std::filesystem::path& path,
                   const std::vector<std::pair<const char*, std::string>>& parts) {
  int code = 0;
  zip_t* archive = zip_open(platform::utf8_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) fail(path, "cannot create the file");
  for (const auto& [name, data] : parts) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      fail(path, "cannot add a part");
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    // A fixed time (2024-04-01 00:00:00 UTC) keeps the file the same byte for byte.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1711929600, 0);
  }
  if (zip_close(archive) != 0) {
    const std::string reason = zip_strerror(archive);
    zip_discard(archive);
    fail(path, reason.c_str());
  }
}

void generate_rows(std::size_t rows, const std::function<void(const GeneratedRow&)>& on_row) {
  Random random(0x7A21'0C0D'E5ull);
  CodeWalk walk;
  GeneratedRow row;
  for (std::size_t index = 0; index < rows; ++index) {
    const ListEntry entry = walk.next(random);
    row.code = code(random, entry.code);
    if (random.below(1000) < 5) {
      row.description = CellValue{};
    } else {
      row.description = CellValue{entry.other ? other_description(random) : description(random)};
    }
    row.rate = rate(random);
    on_row(row);
  }
}

HsnTable generate_catalogue(std::size_t rows) {
  TableBuilder kept;
  kept.reserve_rows(rows);
  generate_rows(rows, [&kept](const GeneratedRow& row) {
    const std::optional<CatalogueTexts> texts = import_row(row.code, row.description, &row.rate);
    if (!texts) return;
    kept.add_row(kept.add_text(texts->hsn), kept.add_text(texts->description),
                 kept.add_text(texts->rate));
  });
  return std::move(kept).finish();
}

void write_catalogue_workbook(std::size_t rows, const std::filesystem::path& path) {
  if (rows + 1 > MAX_ROWS) throw Error("A worksheet holds at most 1,048,575 data rows.");
  SheetParts parts;
  parts.add_row({GENERATED_HEADERS[0], GENERATED_HEADERS[1], GENERATED_HEADERS[2]});
  generate_rows(rows, [&](const GeneratedRow& row) {
    parts.add_row({row.code, row.description, row.rate});
  });
  write_package(path, package_parts(parts.sheet(), parts.shared_strings()));
}

std::filesystem::path catalogue_workbook(std::size_t rows) {
  // The version in the name changes whenever the generated content does, so that a stale cached
  // file is never reused.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarivo-bench";
  const std::filesystem::path path =
      folder / ("catalogue-v3-" + std::to_string(rows) + "-rows.xlsx");
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(folder);
  // Written under a private name and renamed into place, so an interrupted run or a concurrent
  // one never leaves a half-written file under the cached name.
  const std::filesystem::path partial =
      folder / ("catalogue-v3-" + std::to_string(rows) + "-rows.partial-" +
                std::to_string(::getpid()) + ".xlsx");
  write_catalogue_workbook(rows, partial);
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace tarivo
