/*
 * Assembles xlsx packages from XML fragments and zips them in memory with libzip. entries_of turns
 * a list of sheetData bodies and a WorkbookXml into the package's parts, adding the shared strings
 * and styles parts and their relationships only when their XML is non-empty. make_zip writes any
 * entry list into a growable buffer source and copies the finished archive out. text_rows and
 * inline_string_cell produce escaped sheetData, and write_file puts the bytes on disk.
 */
#include "tests/support/zip_fixture.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tarivo::test_support {

namespace {

std::string root_relationships() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
         PACKAGE_RELATIONSHIPS_NS +
         "\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

// Sheet n (from 1) has the relationship "rId<n + 2>" and the part xl/worksheets/sheet<n>.xml;
// rId1 and rId2 are left to the shared strings and styles.
std::string sheet_relationship_id(std::size_t number) {
  // Sheet 1 takes rId1 and sheet n ≥ 2 takes rId<n + 2> (sheet 2 gets rId4), so rId2 for the
  // shared strings and rId3 for the styles never collide with a sheet.
  return number == 1 ? "rId1" : "rId" + std::to_string(number + 2);
}

std::string workbook_relationships(std::size_t sheets, bool shared_strings, bool styles) {
  std::string xml =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
      PACKAGE_RELATIONSHIPS_NS + "\">";
  for (std::size_t number = 1; number <= sheets; ++number) {
    xml += "<Relationship Id=\"" + sheet_relationship_id(number) + "\" Type=\"" +
           std::string(RELATIONSHIPS_NS) + "/worksheet\" Target=\"worksheets/sheet" +
           std::to_string(number) + ".xml\"/>";
  }
  if (shared_strings) {
    xml += "<Relationship Id=\"rId2\" Type=\"" + std::string(RELATIONSHIPS_NS) +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (styles) {
    xml += "<Relationship Id=\"rId3\" Type=\"" + std::string(RELATIONSHIPS_NS) +
           "/styles\" Target=\"styles.xml\"/>";
  }
  return xml + "</Relationships>";
}

// Escapes text for XML character data as spreadsheet programs do: markup as entities, control
// characters (which XML cannot hold, or would turn into line feeds) as _xHHHH_.
std::string escape_xml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Bytes below 0x20 other than tab and line feed become _xHHHH_, so "\r" turns into _x000D_;
    // bytes from 0x80 pass through, keeping UTF-8 intact. The 8-byte buffer holds the seven
    // characters and the terminator.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
      out += escape;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The entries of a workbook of one sheet per entry of `sheets`.
std::vector<ZipEntry> entries_of(const std::vector<std::string>& sheets, const WorkbookXml& xml) {
  bool shared_strings = !xml.shared_strings.empty();
  bool styles = !xml.styles.empty();
  std::vector<ZipEntry> entries;
  // Only two Default types are declared, so each part's content type comes from its extension
  // alone.
  entries.push_back(
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
       "Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  entries.push_back({"_rels/.rels", root_relationships()});
  std::string sheet_list;
  for (std::size_t number = 1; number <= sheets.size(); ++number) {
    sheet_list += "<sheet name=\"Sheet" + std::to_string(number) + "\" sheetId=\"" +
                  std::to_string(number) + "\" r:id=\"" + sheet_relationship_id(number) + "\"/>";
  }
  entries.push_back({"xl/workbook.xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") +
                         MAIN_NS + "\" xmlns:r=\"" + RELATIONSHIPS_NS + "\">" +
                         xml.workbook_properties + "<sheets>" + sheet_list +
                         "</sheets></workbook>"});
  entries.push_back({"xl/_rels/workbook.xml.rels",
                     workbook_relationships(sheets.size(), shared_strings, styles)});
  for (std::size_t number = 1; number <= sheets.size(); ++number) {
    entries.push_back(
        {"xl/worksheets/sheet" + std::to_string(number) + ".xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + MAIN_NS +
             "\"><sheetData>" + sheets[number - 1] + "</sheetData></worksheet>"});
  }
  // The same flags choose both the relationships and the parts, so a relationship is written
  // exactly when its part is.
  if (shared_strings) {
    entries.push_back({"xl/sharedStrings.xml",
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") +
                           MAIN_NS + "\">" + xml.shared_strings + "</sst>"});
  }
  if (styles) {
    entries.push_back(
        {"xl/styles.xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + MAIN_NS +
             "\">" + xml.styles + "</styleSheet>"});
  }
  return entries;
}

}  // namespace

std::vector<std::byte> make_zip(const std::vector<ZipEntry>& entries) {
  // The 22-byte end record with every count, size and offset zero.
  if (entries.empty()) {
    // libzip writes nothing for an empty archive; an empty zip is its end record alone.
    std::vector<std::byte> end_record(22, std::byte{0});
    const char signature[] = {'P', 'K', 5, 6};
    std::memcpy(end_record.data(), signature, sizeof signature);
    return end_record;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  // Keeps the source alive through zip_close, which would otherwise free it, so the written
  // archive can be read back afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  for (const ZipEntry& entry : entries) {
    // With a zero free flag the data is not copied, so each entry's string must outlive zip_close;
    // a null source makes zip_file_add fail and throw.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + entry.name);
    // Level 9 applies to deflated entries; stored entries are written as is.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");

  std::vector<std::byte> bytes;
  // The source holds the finished archive only after zip_close; its size comes from seeking to the
  // end, and the read starts from offset 0.
  if (zip_source_open(buffer) != 0) throw std::runtime_error("zip_source_open failed");
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(size));
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  // Drops the reference taken by zip_source_keep.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

std::vector<ZipEntry> workbook_entries(const WorkbookXml& xml) {
  return entries_of({xml.sheet_data}, xml);
}

std::vector<std::byte> make_workbook(const WorkbookXml& xml) {
  return make_zip(workbook_entries(xml));
}

std::vector<std::byte> make_workbook_of_sheets(const std::vector<std::string>& sheets,
                                               const std::string& styles) {
  WorkbookXml xml;
  xml.styles = styles;
  // Only the styles are carried over; these workbooks have no shared strings part and no workbook
  // properties.
  return make_zip(entries_of(sheets, xml));
}

std::string inline_string_cell(const std::string& reference, const std::string& text) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + escape_xml(text) + "</t></is></c>";
}

std::string text_rows(const std::vector<std::vector<std::string>>& rows) {
  std::string xml;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    xml += "<row r=\"" + number + "\">";
    // Only columns A to Z are written; texts past the 26th are dropped, and a row whose texts are
    // all empty still gets its <row> element, so {{"", "x"}} gives row 1 with B1 alone.
    for (std::size_t c = 0; c < rows[r].size() && c < 26; ++c) {
      if (rows[r][c].empty()) continue;
      xml += inline_string_cell(std::string(1, static_cast<char>('A' + c)) + number, rows[r][c]);
    }
    xml += "</row>";
  }
  return xml;
}

void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so this check also catches a path that cannot be
  // opened.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tarivo::test_support
