// The fast XML scanner against expat: which parts it takes itself, and that a workbook read
// through it gives exactly the rows or the error that expat alone gives.
#include "core/spreadsheet/xlsx/xml_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/read_both_ways.h"
#include "tests/support/test_data.h"
#include "tests/support/zip_fixture.h"

namespace tarivo::xlsx {
namespace {

// Counts the events it receives and takes every text.
class CountingHandler : public XmlHandler {
 public:
  // Turning on the inherited wants_text_ flag makes the handler ask for text as well, so the
  // decision in scanner_takes covers parts whose text is read and not only their tags.
  CountingHandler() { wants_text_ = true; }
  void on_start(std::string_view, const char**) override { ++events; }
  void on_end(std::string_view) override { ++events; }
  void on_text(std::string_view) override { ++events; }
  // Only tallied; the tests read the return value of scan_xml, never this count.
  int events = 0;
};

// Whether the scanner reads `xml` to its end itself, fed in pieces of `piece` bytes.
bool scanner_takes(const std::string& xml, std::size_t piece) {
  // Read offset into xml, shared by reference with the lambda below; each call moves it forward by
  // the number of bytes it copied.
  std::size_t at = 0;
  const ReadBytes read = [&](char* buffer, std::size_t size) {
    // Hands out at most `piece` bytes per call, whatever the scanner asks for, so tokens are split
    // across reads. For example, a 10-byte part in pieces of 7 comes as 7, then 3, then 0 once at
    // equals xml.size().
    const std::size_t n = std::min({size, piece, xml.size() - at});
    std::memcpy(buffer, xml.data() + at, n);
    at += n;
    return n;
  };
  std::vector<char> buffer;
  CountingHandler handler;
  return scan_xml(read, buffer, handler);
}

// Builds the test_support workbook with one shared string at index 0, which the t="s" cell in ROWS
// refers to, and puts `sheet` in place of the sheet1 part. Entries under any other name keep their
// default data.
std::vector<std::byte> workbook_with_sheet(const std::string& sheet) {
  std::vector<test_support::ZipEntry> entries =
      test_support::workbook_entries({.shared_strings = "<si><t>Milk &amp; cream</t></si>"});
  for (test_support::ZipEntry& entry : entries) {
    if (entry.name == "xl/worksheets/sheet1.xml") entry.data = sheet;
  }
  return test_support::make_zip(entries);
}

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string OPEN =
    std::string("<worksheet xmlns=\"") + test_support::MAIN_NS + "\"><sheetData>";
const std::string CLOSE = "</sheetData></worksheet>";
// Row 1 has a shared-string cell and a plain number, and row 2 has an inline string, so the
// compared outcome covers the three ways these cells carry their content.
const std::string ROWS =
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>8471</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>second</t></is></c></row>";

// One part to scan: proves names it in the trace, and sheet is the whole worksheet XML.
struct Case {
  const char* proves;
  std::string sheet;
  bool fast;  // whether the scanner takes the part itself
};

TEST(XmlScanner, TakesWhatWritersProduceHandsTheRestToExpatAndAgreesWithIt) {
  // Builds 130 nested a elements, enough that the case using it is expected to go to expat rather
  // than the scanner.
  const std::string deep = [] {
    std::string open, close;
    for (int i = 0; i < 130; ++i) {
      open += "<a>";
      close += "</a>";
    }
    return open + close;
  }();
  // Builds a hundred distinct attributes, a0="0" to a99="99". The repeated-attribute case appends
  // a7 again after them, so the duplicate lies among many names rather than next to its twin.
  std::string many_attributes;
  for (int i = 0; i < 100; ++i)
    many_attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  // Each case is checked twice below. First, fast says whether scan_xml returns true. Second,
  // whatever fast says, the two reads of the workbook must match, so the false cases include
  // malformed parts as well as well-formed ones (a document type, CDATA, another encoding) that
  // are only left to expat.
  const Case cases[] = {
      {"a plain part with its declaration", DECLARATION + OPEN + ROWS + CLOSE, true},
      {"a tag of many attributes", OPEN + "<row r=\"1\"" + many_attributes + "/>" + ROWS + CLOSE,
       true},
      {"no declaration", OPEN + ROWS + CLOSE, true},
      {"a byte order mark", "\xEF\xBB\xBF" + DECLARATION + OPEN + ROWS + CLOSE, true},
      {"prefixed elements and attributes",
       std::string("<x:worksheet xmlns:x=\"") + test_support::MAIN_NS +
           "\"><x:sheetData><x:row x:r=\"1\"><x:c x:r=\"A1\" x:t=\"inlineStr\"><x:is><x:t>p"
           "</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>",
       true},
      {"attributes in single quotes, spaces around '='",
       OPEN + "<row r = '1' ><c r='A1' t='inlineStr' ><is><t>q</t></is></c></row>" + CLOSE, true},
      {"the five entities and character references in text and attributes",
       OPEN +
           "<row r=\"&#49;\"><c r=\"A&#x31;\" t=\"inlineStr\"><is><t>&lt;&gt;&amp;&quot;&apos;"
           "&#233;&#x20AC;&#x1F600;</t></is></c></row>" +
           CLOSE,
       true},
      {"comments and processing instructions everywhere",
       DECLARATION + "<!-- before --><?pi before?>" + OPEN + "<!-- a - comment --><?pi?>" + ROWS +
           "<?mso-application progid=\"Excel.Sheet\"?>" + CLOSE + "<!-- after -->\n<?pi after?>",
       true},
      {"whitespace, CRLF and CR line ends in text and tags",
       DECLARATION + OPEN +
           "\r\n<row\r\nr=\"1\"\t>\r\n<c r=\"A1\" t=\"inlineStr\"><is><t "
           "xml:space=\"preserve\"> a\r\nb\rc </t></is></c></row>\n" +
           CLOSE + "\r\n",
       true},
      {"tabs and line feeds in an attribute value become spaces",
       OPEN + "<row r=\"1\"><c r=\"A1\" t=\"inline\tStr\n\"><v>1</v></c></row>" + CLOSE, true},
      {"non-ASCII text",
       OPEN +
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>कोड ०४०१ – ß 牛奶"
           "</t></is></c></row>" +
           CLOSE,
       true},
      {"'>' and ']]' alone in text",
       OPEN +
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a > b"
           " ]] c</t></is></c></row>" +
           CLOSE,
       true},
      {"a document type", "<!DOCTYPE worksheet>" + OPEN + ROWS + CLOSE, false},
      {"CDATA after rows were delivered",
       OPEN + ROWS +
           "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is>"
           "</c></row>" +
           CLOSE,
       false},
      {"another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + OPEN +
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>" + CLOSE,
       false},
      {"UTF-16", std::string("\xFF\xFE<\0w\0/\0>\0", 10), false},
      {"an undefined entity", OPEN + ROWS + "<row r=\"3\"><c><v>&nbsp;</v></c></row>" + CLOSE,
       false},
      {"a mismatched tag after rows", OPEN + ROWS + "<row r=\"3\"></rows>" + CLOSE, false},
      {"a truncated part", OPEN + ROWS, false},
      {"nesting beyond the bound", OPEN + ROWS + deep + CLOSE, false},
      {"a repeated attribute", OPEN + "<row r=\"1\" r=\"2\"/>" + CLOSE, false},
      {"a repeated attribute among many",
       OPEN + "<row r=\"1\"" + many_attributes + " a7=\"x\"/>" + CLOSE, false},
      {"names that differ in their prefix only",
       OPEN + "<row x:r=\"1\" y:r=\"1\" r=\"1\"" + many_attributes + "/>" + CLOSE, true},
      {"attributes without whitespace between", OPEN + "<row r=\"1\"spans=\"1:2\"/>" + CLOSE,
       false},
      {"']]>' in text",
       OPEN + "<row r=\"1\"><c t=\"inlineStr\"><is><t>]]></t></is></c></row>" + CLOSE, false},
      {"a character reference to a control character",
       OPEN + "<row r=\"1\"><c t=\"inlineStr\"><is><t>&#1;</t></is></c></row>" + CLOSE, false},
      {"a raw control character",
       OPEN +
           "<row r=\"1\"><c t=\"inlineStr\"><is><t>\x01</t></is>"
           "</c></row>" +
           CLOSE,
       false},
      {"invalid UTF-8",
       OPEN + "<row r=\"1\"><c t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>" + CLOSE, false},
      {"U+FFFE",
       OPEN + "<row r=\"1\"><c t=\"inlineStr\"><is><t>\xEF\xBF\xBE</t></is></c></row>" + CLOSE,
       false},
      {"'<' in an attribute value", OPEN + "<row r=\"<1\"/>" + CLOSE, false},
      {"text after the root element", OPEN + ROWS + CLOSE + "junk", false},
      {"a second root element", OPEN + ROWS + CLOSE + "<worksheet/>", false},
      {"a declaration not at the start", "\n" + DECLARATION + OPEN + ROWS + CLOSE, false},
      {"'--' inside a comment", OPEN + "<!-- a -- b -->" + ROWS + CLOSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    // Small pieces cut every token somewhere; whole parts show the common case.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.sheet.size()}) {
      // The decision must not change with where the reads cut the input: a part taken whole must
      // also be taken byte by byte and in pieces of 7.
      EXPECT_EQ(scanner_takes(c.sheet, piece), c.fast) << "in pieces of " << piece;
    }
    const std::vector<std::byte> bytes = workbook_with_sheet(c.sheet);
    // The two reads differ only in the flag, so equal outcomes, rows or error, mean the scanner
    // changes nothing a reader of the workbook sees.
    EXPECT_EQ(read_outcome(bytes, true), read_outcome(bytes, false));
  }
}

// Reads the whole file in binary mode as chars, then copies them into std::byte, the element type
// read_outcome is given.
std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// Every workbook of the corpus, the official lists and the project's fixtures.
TEST(XmlScanner, EveryKnownWorkbookReadsTheSameThroughExpatAlone) {
  // The project's own test data is always searched; the two shared folders are added only when
  // present, so the test still runs without them.
  std::vector<std::filesystem::path> folders = {test_support::test_data_dir()};
  for (const char* shared : {"xlsx-corpus", "hsn"}) {
    const auto folder = test_support::shared_data(shared);
    if (std::filesystem::exists(folder)) folders.push_back(folder);
  }
  std::size_t compared = 0;
  for (const auto& folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      // The match is case-sensitive, so a file ending in .XLSX is skipped. Files ending in .xls,
      // .ods and .zip are compared too, whatever the reader makes of them.
      const std::string extension = entry.path().extension().string();
      if (extension != ".xlsx" && extension != ".xlsm" && extension != ".zip" &&
          extension != ".xls" && extension != ".ods") {
        continue;
      }
      SCOPED_TRACE(entry.path().string());
      const std::vector<std::byte> bytes = file_bytes(entry.path());
      EXPECT_EQ(read_outcome(bytes, true), read_outcome(bytes, false));
      ++compared;
    }
  }
  // Fails when no matching file was found at all, so an empty or moved data folder can't pass
  // silently.
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace tarivo::xlsx
