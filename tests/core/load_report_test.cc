// Tests of the load report's parts: why a code cell yields no code, the repeated codes, the text
// behind "Show Details…" with the header keywords it quotes, and the sample of the loaded rows.
#include "core/load_report.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/import_rule.h"

namespace tarivo {
namespace {

// Each case pairs a code cell with the reason drop_reason gives for it, and the cases sit on the
// borders between reasons. Whole numbers of 3, 5 or 7 digits, or a whole-valued float, read as a
// lost leading zero. A 2-digit, negative or fractional number gives no_code_digits. Text whose
// digit runs are 5 or 7 long, Devanagari digits included, gives only_five_or_seven, while runs of
// 2 or 3 digits give no_code_digits.
TEST(DropReason, NamesWhyACodeCellYieldsNoCode) {
  struct Case {
    const char* proves;
    CellValue code;
    DropReason reason;
  };
  const Case cases[] = {
      {"a 3-digit whole number lost its leading zero", CellValue{401},
       DropReason::lost_leading_zero},
      {"a 5-digit whole number", CellValue{10121}, DropReason::lost_leading_zero},
      {"a 7-digit whole number", CellValue{1012100}, DropReason::lost_leading_zero},
      {"a whole-valued floating number", CellValue{401.0}, DropReason::lost_leading_zero},
      {"a 2-digit whole number is not a lost zero", CellValue{12}, DropReason::no_code_digits},
      {"a negative number is not a lost zero", CellValue{-401}, DropReason::no_code_digits},
      {"a 5-digit text run", CellValue{"12345"}, DropReason::only_five_or_seven},
      {"a 7-digit text run among short ones", CellValue{"12 1234567 1"},
       DropReason::only_five_or_seven},
      {"5 Devanagari digits", CellValue{"\u0966\u096A\u0966\u0967\u0968"},
       DropReason::only_five_or_seven},
      {"a 2-digit chapter", CellValue{"01"}, DropReason::no_code_digits},
      {"text without digits", CellValue{"N/A"}, DropReason::no_code_digits},
      {"a fractional number", CellValue{401.5}, DropReason::no_code_digits},
      {"a truth value", CellValue{true}, DropReason::no_code_digits},
      {"runs of 3 digits", CellValue{"040 100"}, DropReason::no_code_digits},
  };
  for (const Case& c : cases) {
    // One loop checks every case, so the trace names the case that failed.
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(drop_reason(c.code), c.reason);
  }
}

TEST(LoadReport, KeepsTheFirstFewRowsOfEachReason) {
  LoadReport report;
  const CellValue lost{401};
  // Rows 2 to 9 make eight drops. The count reaches 8, but only rows 2 to 6 and their five values
  // are kept.
  for (std::uint32_t row = 2; row < 10; ++row) {
    report.record_drop(DropReason::lost_leading_zero, row, &lost);
  }
  report.record_drop(DropReason::no_code_cell, 11);
  const DroppedRows& lost_rows = report.dropped_for(DropReason::lost_leading_zero);
  EXPECT_EQ(lost_rows.count, 8u);
  EXPECT_EQ(lost_rows.sheet_rows, (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
  // The numeric cell 401 is kept as the text "401".
  EXPECT_EQ(lost_rows.values, (std::vector<std::string>(5, "401")));
  EXPECT_EQ(report.dropped_for(DropReason::no_code_cell).sheet_rows,
            std::vector<std::uint32_t>{11});
  // A reason that was never recorded still answers, with a count of 0.
  EXPECT_EQ(report.dropped_for(DropReason::no_code_digits).count, 0u);
}

// "0401" occurs three times and "8471" and the Devanagari code twice each, so there are four extra
// occurrences but only 3 repeated codes. "04011000" and "000401" stay apart from "0401", so codes
// are compared whole, with no prefix match and no stripping of zeros.
TEST(RepeatedCodes, CountsCodesThatOccurMoreThanOnce) {
  RepeatedCodes repeated;
  for (const char* code : {"8471", "0401", "04011000", "0401", "000401", "8471", "0401",
                           "\u0966\u096A\u0966\u0967", "\u0966\u096A\u0966\u0967", "0402"}) {
    repeated.add(code);
  }
  LoadReport report;
  // finish writes the result into the report, so the report is read only after this call.
  repeated.finish(report);
  EXPECT_EQ(report.repeated_codes, 3u);
  EXPECT_EQ(report.first_repeated_codes,
            (std::vector<std::string>{"0401", "8471", "\u0966\u096A\u0966\u0967"}));
}

TEST(DescribeLoad, WritesEveryPartOfTheReport) {
  LoadReport report;
  report.header_row = 3;
  report.code = BoundHeader{"HSN Code", 0, "A"};
  report.description = BoundHeader{"Description of Goods", 2, "C"};
  report.rows_read = 20;
  report.rows_kept = 11;
  const CellValue lost{401};
  // This drop is recorded first yet is listed second, because the text lists reasons in a fixed
  // order, not in the order they were recorded.
  report.record_drop(DropReason::lost_leading_zero, 12, &lost);
  // Six rows for this reason while only five are kept, so its row list ends with "…".
  for (std::uint32_t row : {4, 5, 6, 7, 8, 9}) report.record_drop(DropReason::no_code_cell, row);
  report.record_drop(DropReason::only_five_or_seven, 10);
  report.record_drop(DropReason::no_code_digits, 11);
  // Set directly, without RepeatedCodes, to test only the formatting.
  report.repeated_codes = 2;
  report.first_repeated_codes = {"0401", "8471"};
  EXPECT_EQ(describe_load(report),
            "Data rows read: 20\n"
            "Rows kept: 11\n"
            "Rows dropped: 9\n"
            "  No code cell: 6 (rows 4, 5, 6, 7, 8, …)\n"
            "  A whole number whose leading zero was probably lost: 1\n"
            "    row 12: 401, did you mean 0401?\n"
            "  Only a 5- or 7-digit run in the code: 1 (rows 10)\n"
            "  No run of 4 to 8 digits in the code: 1 (rows 11)\n"
            "Codes that occur more than once: 2 (0401, 8471)\n"
            "Columns (header row 3):\n"
            "  Code: \"HSN Code\" (column A)\n"
            "  Description: \"Description of Goods\" (column C)\n"
            "  Rate: none; no header contains \"rate\", \"gst\" or \"%\", so every rate is empty.");
}

// With no code column bound, the Code line says why nothing could be kept. rows_kept is left at
// its default of 0, and the line for repeated codes has no list when there are none.
TEST(DescribeLoad, SaysWhyNoRowWasKeptWithoutACodeColumn) {
  LoadReport report;
  report.header_row = 1;
  report.description = BoundHeader{"Description", 0, "A"};
  report.rate = BoundHeader{"Rate", 1, "B"};
  report.rows_read = 2;
  report.record_drop(DropReason::no_code_cell, 2);
  report.record_drop(DropReason::no_code_cell, 3);
  EXPECT_EQ(describe_load(report),
            "Data rows read: 2\n"
            "Rows kept: 0\n"
            "Rows dropped: 2\n"
            "  No code cell: 2 (rows 2, 3)\n"
            "Codes that occur more than once: 0\n"
            "Columns (header row 1):\n"
            "  Code: none; no header contains \"hsn\" or \"code\", so no row can be kept.\n"
            "  Description: \"Description\" (column A)\n"
            "  Rate: \"Rate\" (column B)");
}

// The messages for a missing header quote the keywords that the import rule looks for, so that
// a keyword added to the rule is not left out of what the user reads.
TEST(DescribeLoad, QuotesEveryHeaderKeywordOfTheImportRule) {
  const struct {
    const char* proves;
    std::string_view message;
    std::span<const std::string_view> keywords;
  } cases[] = {
      {"code", REPORT_NO_CODE_HEADER, CODE_KEYWORDS},
      {"description", REPORT_NO_DESCRIPTION_HEADER, DESCRIPTION_KEYWORDS},
      {"rate", REPORT_NO_RATE_HEADER, RATE_KEYWORDS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    for (const std::string_view keyword : c.keywords) {
      // Each keyword must appear inside double quotes, as in "rate", not merely as a substring of
      // the message.
      EXPECT_NE(c.message.find("\"" + std::string(keyword) + "\""), std::string_view::npos)
          << keyword;
    }
  }
}

// Each column is as wide as its widest value or header, plus two spaces. In the second case the
// HSN column is 8 + 2 = 10 because of "84713010", and the Description column is 11 + 2 because the
// header is wider than "crème". Widths count characters, not bytes, since "crème" takes six bytes.
// An empty last value leaves no trailing spaces.
TEST(RenderSample, AlignsColumnsAndElidesLongDescriptions) {
  struct Case {
    const char* name;
    std::vector<HsnRow> rows;
    const char* expected;
  };
  // At 70 characters the description is long enough to be cut.
  const std::string long_description(70, 'x');
  const Case cases[] = {
      {"empty table gives the header alone", {}, "HSN  Description  Rate"},
      {"widths follow the widest value, in characters",
       {{"0401", "crème", "18%", 0}, {"84713010", "é", "", 1}},
       "HSN       Description  Rate\n0401      crème        18%\n84713010  é"},
      {"only five rows",
       {{"0001", "a", "1", 0},
        {"0002", "b", "2", 1},
        {"0003", "c", "3", 2},
        {"0004", "d", "4", 3},
        {"0005", "e", "5", 4},
        {"0006", "f", "6", 5}},
       "HSN   Description  Rate\n0001  a            1\n0002  b            2\n0003  c            3\n"
       "0004  d            4\n0005  e            5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_sample(HsnTable(c.rows)), c.expected);
  }
  const std::string elided = render_sample(HsnTable({{"0401", long_description, "5%", 0}}));
  // Only the data line after the header is compared. The 70 x's shrink to 57 x's plus "...",
  // making 60 characters, followed by two spaces and the rate.
  EXPECT_EQ(elided.substr(elided.find('\n') + 1), "0401  " + std::string(57, 'x') + "...  5%");
}

}  // namespace
}  // namespace tarivo
