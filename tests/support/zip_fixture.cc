#include "tests/support/zip_fixture.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>

namespace tarivo::testing {

namespace {

std::string root_relationships() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
         PACKAGE_RELATIONSHIPS_NS +
         "\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

std::string workbook_relationships(bool shared_strings, bool styles) {
  std::string xml =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
      PACKAGE_RELATIONSHIPS_NS + "\">";
  xml += "<Relationship Id=\"rId1\" Type=\"" + std::string(RELATIONSHIPS_NS) +
         "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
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

}  // namespace

std::vector<std::byte> make_zip(const std::vector<ZipEntry>& entries) {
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
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  for (const ZipEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + entry.name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");

  std::vector<std::byte> bytes;
  if (zip_source_open(buffer) != 0) throw std::runtime_error("zip_source_open failed");
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(size));
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

std::vector<ZipEntry> workbook_entries(const WorkbookXml& xml) {
  bool shared_strings = !xml.shared_strings.empty();
  bool styles = !xml.styles.empty();
  std::vector<ZipEntry> entries;
  entries.push_back(
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
       "Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  entries.push_back({"_rels/.rels", root_relationships()});
  entries.push_back({"xl/workbook.xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") +
                         MAIN_NS + "\" xmlns:r=\"" + RELATIONSHIPS_NS + "\">" +
                         xml.workbook_properties +
                         "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                         "</workbook>"});
  entries.push_back({"xl/_rels/workbook.xml.rels", workbook_relationships(shared_strings, styles)});
  entries.push_back({"xl/worksheets/sheet1.xml",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") +
                         MAIN_NS + "\"><sheetData>" + xml.sheet_data + "</sheetData></worksheet>"});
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

std::vector<std::byte> make_workbook(const WorkbookXml& xml) {
  return make_zip(workbook_entries(xml));
}

}  // namespace tarivo::testing
