// Tests of the import rule: the code's digit run and its allowed lengths, the header keywords,
// the description's and the rate's normal forms, and the description's fast path against the
// general one, on tables, on every byte in every position, and on the real HSN lists.
#include "core/import_rule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "bench/catalogue_generator.h"
#include "core/import.h"
#include "core/spreadsheet/reader.h"
#include "core/text_rules.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

// One cell and the text expected from it; proves names the case in SCOPED_TRACE when it fails.
struct Case {
  const char* proves;
  CellValue cell;
  std::string expected;
};

// A digit run longer than eight is cut to its first eight, so 12345678901 gives 12345678. Runs of
// five or seven digits are passed over for a later run, so in 12345.6789 the dot splits off 12345
// and 6789 is taken. The number 401 has only three digits and gives nothing. Length counts
// characters, so a run in other decimal digits is judged by how many digits it has and returned as
// written, and a byte that is not UTF-8 ends a run.
TEST(ExtractHsn, FindsTheFirstCodeOfAnAllowedLength) {
  const Case cases[] = {
      {"a code with a leading zero", CellValue{"0401"}, "0401"},
      {"the first run of four digits among several", CellValue{"HSN 8471 30 10"}, "8471"},
      {"eight digits", CellValue{"84713010"}, "84713010"},
      {"a float that holds a code", CellValue{84713010.0}, "84713010"},
      {"a whole number that holds a code", CellValue{8471}, "8471"},
      {"nine digits are cut to eight", CellValue{"123456789"}, "12345678"},
      {"thirteen digits are cut to eight", CellValue{"1234567890123"}, "12345678"},
      {"a remainder of four or more digits is a further candidate", CellValue{"12345678901"},
       "12345678"},
      {"five digits are not a code", CellValue{"12345"}, ""},
      {"seven digits are not a code", CellValue{"1234567"}, ""},
      {"a five-digit candidate is skipped for a later one", CellValue{"12345.6789"}, "6789"},
      {"a six-digit code after a five-digit one", CellValue{"12345 123456"}, "123456"},
      {"a number that lost its leading zero", CellValue{401}, ""},
      {"seven digits from a lost leading zero", CellValue{"1012100"}, ""},
      {"a missing cell has no digits", CellValue{}, ""},
      {"three digits", CellValue{"123"}, ""},
      {"no digits at all", CellValue{"N/A"}, ""},
      {"digits glued to letters", CellValue{"ch0401abc"}, "0401"},
      {"the dot of a decimal code splits it", CellValue{"8471.30"}, "8471"},
      {"the fraction of a float splits it", CellValue{8471.3}, "8471"},
      {"exponent form holds no code", CellValue{1e16}, ""},
      {"a truth value holds no digits", CellValue{true}, ""},
      {"whitespace is not cleaned up first", CellValue{"2307 00"}, "2307"},
      {"a date-time's year is the first run of four", CellValue{DateTime{2024, 4, 1, 0, 0, 0}},
       "2024"},
      {"Devanagari digits are digits, returned as written", CellValue{"कोड ०४०१"}, "०४०१"},
      {"the length counts characters, not bytes", CellValue{"०४०१०००"}, ""},
      {"eight Devanagari digits", CellValue{"८४७१३०१०"}, "८४७१३०१०"},
      {"fullwidth digits are decimal digits", CellValue{"\uFF10\uFF14\uFF10\uFF11"},
       "\uFF10\uFF14\uFF10\uFF11"},
      {"scripts mix within one run", CellValue{"०४01"}, "०४01"},
      {"superscripts are not decimal digits", CellValue{"\u00B9\u00B2\u00B3\u2074"}, ""},
      {"a five-digit Devanagari run is skipped", CellValue{"१२३४५ 0401"}, "0401"},
      {"bytes that are not UTF-8 break a run",
       CellValue{"04\xff"
                 "01 8471"},
       "8471"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(extract_hsn(c.cell), c.expected);
  }
}

// Only 4, 6 and 8 are accepted from 0 to 10, so lengths 5 and 7, and anything past 8, fail.
TEST(IsAllowedHsnLength, AcceptsFourSixAndEightOnly) {
  for (std::size_t characters = 0; characters <= 10; ++characters) {
    SCOPED_TRACE(characters);
    EXPECT_EQ(is_allowed_hsn_length(characters),
              characters == 4 || characters == 6 || characters == 8);
  }
}

// Where extract_hsn gives an empty text, catalogue_code gives no value at all, as for 401, 12345
// or a missing cell.
TEST(CatalogueCode, KeepsACodeOfAnAllowedLengthOnly) {
  const struct {
    const char* proves;
    CellValue code;
    std::optional<std::string> expected;
  } cases[] = {
      {"a heading", CellValue{"0401"}, "0401"},
      {"a subheading", CellValue{"040110"}, "040110"},
      {"an item from a number", CellValue{84713010.0}, "84713010"},
      {"the first code in the text", CellValue{"HSN 8471 30 10"}, "8471"},
      {"Devanagari digits, as written", CellValue{"\u0966\u096A\u0966\u0967"},
       "\u0966\u096A\u0966\u0967"},
      {"a number that lost its leading zero", CellValue{401}, std::nullopt},
      {"five digits", CellValue{"12345"}, std::nullopt},
      {"no digits", CellValue{"N/A"}, std::nullopt},
      {"a missing cell", CellValue{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(catalogue_code(c.code), c.expected);
  }
}

TEST(HeaderRoles, NamesEachRoleWhoseKeywordTheHeaderContains) {
  const struct {
    const char* proves;
    CellValue header;
    HeaderRoles expected;
  } cases[] = {
      {"hsn", CellValue{"HSN"}, {.code = true}},
      {"code", CellValue{"Tariff code"}, {.code = true}},
      {"desc", CellValue{"Desc."}, {.description = true}},
      {"item", CellValue{"ITEMS"}, {.description = true}},
      {"goods", CellValue{"Name of Goods"}, {.description = true}},
      {"rate", CellValue{"Tax rate"}, {.rate = true}},
      {"gst", CellValue{"IGST"}, {.rate = true}},
      {"%", CellValue{"Tax %"}, {.rate = true}},
      {"several roles in one header", CellValue{"Item Code"}, {.code = true, .description = true}},
      {"all three", CellValue{"HSN / Goods / GST"}, {true, true, true}},
      {"a keyword inside a longer word", CellValue{"Description"}, {.description = true}},
      {"whitespace inside a keyword breaks it", CellValue{"HS\u00A0N"}, {}},
      {"a header in two scripts is lower-cased",
       CellValue{"GOODS (\u092E\u093E\u0932)"},
       {.description = true}},
      {"a dotted capital I lowers to i and a combining dot", CellValue{"\u0130TEM"}, {}},
      {"a header without a keyword", CellValue{"Chapter"}, {}},
      {"a blank header", CellValue{"  "}, {}},
      {"a missing cell reads nan", CellValue{}, {}},
      {"a number header", CellValue{18}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(header_roles(c.header), c.expected);
  }
}

// The description's result, checked against the general path as well as against `expected`.
void expect_description(const CellValue& cell, const std::string& expected) {
  // The first check compares the result with the expected text.
  EXPECT_EQ(catalogue_description(cell), expected);
  // The second check compares it with the general path, lower-casing the normalised text, so any
  // drift between the fast and general paths fails even when a case's expected text is right.
  EXPECT_EQ(catalogue_description(cell), to_lower(normalize_text(cell)));
}

// Several cases aim at the fast path's eight-byte words. In Seven..  Nine the two spaces sit at
// bytes 7 and 8, on either side of the first word boundary; in Eight...Ni  ne, 14 bytes long, they
// sit at 10 and 11, in the tail after the first full word. In ASCII only A to Z change, so the
// neighbours @, [, ` and { stay as they are.
TEST(CatalogueDescription, IsTheNormalisedTextInLowerCase) {
  const Case cases[] = {
      {"ASCII capitals", CellValue{"LIVE Horses"}, "live horses"},
      {"whitespace is normalised", CellValue{"  Milk\tAND \n Cream "}, "milk and cream"},
      {"only the letters A to Z change case in ASCII", CellValue{"@ABC XYZ[`abc xyz{ 09"},
       "@abc xyz[`abc xyz{ 09"},
      {"a doubled space across an eight-byte boundary", CellValue{"Seven..  Nine"}, "seven.. nine"},
      {"a doubled space in the tail", CellValue{"Eight...Ni  ne"}, "eight...ni ne"},
      {"punctuation right after a space is kept", CellValue{"Milk ! Cream !"}, "milk ! cream !"},
      {"control characters that are not whitespace are kept", CellValue{"Milk\x01Cream\x1f"},
       "milk\x01cream\x1f"},
      {"DEL is kept",
       CellValue{"A\x7f"
                 "B"},
       "a\x7f"
       "b"},
      {"non-ASCII lower-cases fully", CellValue{"CR\u00C8ME\u00A0 FRA\u00CECHE"},
       "cr\u00E8me fra\u00EEche"},
      {"a leading space", CellValue{" Milk"}, "milk"},
      {"a trailing space", CellValue{"Milk "}, "milk"},
      {"exactly eight bytes", CellValue{"ABCDEFGH"}, "abcdefgh"},
      {"one byte", CellValue{"M"}, "m"},
      {"empty", CellValue{""}, ""},
      {"a missing cell reads nan", CellValue{}, "nan"},
      {"a number", CellValue{12.5}, "12.5"},
      {"a truth value", CellValue{true}, "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    expect_description(c.cell, c.expected);
  }
}

// Every byte value at every position of texts up to 17 bytes, alone and right after a space, so
// that each lane of the eight-byte words and the padded tail meets every byte.
TEST(CatalogueDescription, AgreesWithTheGeneralPathForEveryByteInEveryPosition) {
  // Length 17 gives two full eight-byte words and one tail byte. The filler Q is a capital, so
  // lower-casing happens in every other lane as well. In all, 153 positions are checked for each
  // of 256 bytes, and ASSERT stops at the first disagreement, with the byte, position and length
  // in the message.
  for (std::size_t length = 1; length <= 17; ++length) {
    for (std::size_t position = 0; position < length; ++position) {
      for (int byte = 0; byte <= 0xFF; ++byte) {
        std::string text(length, 'Q');
        text[position] = static_cast<char>(byte);
        ASSERT_EQ(catalogue_description(CellValue{text}), to_lower(normalize_text(CellValue{text})))
            << "byte " << byte << " at " << position << " of " << length;
        // The second check puts a space right before the byte, so every byte also meets the rules
        // for what follows whitespace, including a second space that must collapse.
        if (position + 1 < length) {
          text[position] = ' ';
          text[position + 1] = static_cast<char>(byte);
          ASSERT_EQ(catalogue_description(CellValue{text}),
                    to_lower(normalize_text(CellValue{text})))
              << "byte " << byte << " after a space at " << position << " of " << length;
        }
      }
    }
  }
}

// Texts drawn from the bytes that sit at the edges of the fast path's tests.
TEST(CatalogueDescription, AgreesWithTheGeneralPathOnDrawnTexts) {
  // The pieces border the ASCII letter ranges, cover several kinds of whitespace, a control byte
  // and DEL, include multibyte UTF-8 sequences and a lone byte that is not UTF-8, and add a plain
  // word.
  const std::string_view pieces[] = {"A",
                                     "Z",
                                     "a",
                                     "z",
                                     "@",
                                     "[",
                                     "`",
                                     "{",
                                     " ",
                                     "  ",
                                     "\t",
                                     "\n",
                                     "\x1f",
                                     "\x7f",
                                     "0",
                                     "~",
                                     "\xC3\x89",
                                     "\xC2\xA0",
                                     "\xE2\x80\x83",
                                     "\xFF",
                                     "word"};
  // The fixed seed makes every run draw the same 50,000 texts, so a failure can be reproduced.
  // Each text has 0 to 24 pieces, so empty texts are drawn too.
  std::mt19937 random(20240401);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 24);
  for (int drawn = 0; drawn < 50'000; ++drawn) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[piece(random)];
    ASSERT_EQ(catalogue_description(CellValue{text}), to_lower(normalize_text(CellValue{text})))
        << '"' << text << '"';
  }
}

// Every cell of the official lists, whatever its column, as the reader delivers it.
TEST(CatalogueDescription, AgreesWithTheGeneralPathOnTheRealHsnLists) {
  for (const char* name : {"hsn/HSN_SAC.2021-05.xlsx", "hsn/HSN_SAC.2023-06.xlsx"}) {
    const std::filesystem::path path = test_support::shared_data(name);
    TARIVO_SKIP_IF_ABSENT(path);
    SCOPED_TRACE(name);
    std::size_t cells = 0;
    std::size_t disagreements = 0;
    // Every cell of every row is checked, not only cells in a description column, so the fast path
    // meets codes, rates and headers as well.
    read_first_worksheet(path, [&](const SheetRow& row) {
      for (const SheetCell& cell : row.cells) {
        ++cells;
        const std::string fast = catalogue_description(cell.value);
        const std::string general = to_lower(normalize_text(cell.value));
        // Every disagreement is counted, but the && stops reporting after the fifth, so a wide
        // mismatch does not flood the output; the final check still reports the full count.
        if (fast != general && ++disagreements <= 5) {
          ADD_FAILURE() << "row " << row.index + 1 << ", column " << cell.column << ": \"" << fast
                        << "\" instead of \"" << general << '"';
        }
      }
    });
    EXPECT_EQ(disagreements, 0u);
    // More than 10,000 cells must be read, so a reader that delivers nothing cannot pass the test
    // with zero disagreements.
    EXPECT_GT(cells, 10'000u);
  }
}

// Unlike the description, the rate keeps its case: whitespace is normalised and GST stays
// upper-case.
TEST(CatalogueRate, IsTheNormalisedTextWithItsCase) {
  const Case cases[] = {
      {"whitespace is normalised, case kept", CellValue{" 18 %  GST "}, "18 % GST"},
      {"a fraction", CellValue{0.18}, "0.18"},
      {"a whole number", CellValue{18}, "18"},
      {"a missing cell reads nan", CellValue{}, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(catalogue_rate(c.cell), c.expected);
  }
}

// The rate comes as a pointer, where nullptr stands for a sheet without a rate column and gives an
// empty rate. The code follows catalogue_code, so  0401  gives 0401 and 401 drops the row, and the
// description follows catalogue_description, so Milk and a tab before CREAM becomes milk cream.
TEST(ImportRow, GivesTheCatalogueTextsOrDropsTheRow) {
  const CellValue five_percent{"5%"};
  const struct {
    const char* proves;
    CellValue code;
    CellValue description;
    const CellValue* rate;
    std::optional<CatalogueTexts> expected;
  } cases[] = {
      {"each cell by its rule", CellValue{" 0401 "}, CellValue{" Milk\tCREAM"}, &five_percent,
       CatalogueTexts{"0401", "milk cream", "5%"}},
      {"without a rate column the rate is empty", CellValue{"0401"}, CellValue{"Milk"}, nullptr,
       CatalogueTexts{"0401", "milk", ""}},
      {"a missing description reads nan", CellValue{"0401"}, CellValue{}, &five_percent,
       CatalogueTexts{"0401", "nan", "5%"}},
      {"a code that lost its leading zero drops the row", CellValue{401}, CellValue{"Milk"},
       &five_percent, std::nullopt},
      {"a missing code drops the row", CellValue{}, CellValue{"Milk"}, &five_percent, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(import_row(c.code, c.description, c.rate), c.expected);
  }
}

// The generator builds its expected catalogue with import_row; the import builds the workbook's
// with the same rule cell by cell, sharing texts. Both must give the same rows.
TEST(ImportRow, TheGeneratedCatalogueIsTheImportOfItsWorkbook) {
  // The process id in the file name keeps concurrent runs from writing the same temporary
  // workbook.
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                     ("tarivo-import-rule-" + std::to_string(::getpid()) + ".xlsx");
  write_catalogue_workbook(5'000, path);
  const HsnTable loaded = load_excel(path);
  // The workbook is removed right after loading, before the rows are compared.
  std::filesystem::remove(path);
  // The comparison covers whole rows, row numbers included, of both 5,000-row catalogues.
  EXPECT_EQ(loaded.rows(), generate_catalogue(5'000).rows());
}

}  // namespace
}  // namespace tarivo
