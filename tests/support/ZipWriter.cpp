/*
 * Builds zip archives with libzip and, on top of that, a minimal one-sheet Office Open XML
 * workbook. writeXlsx assembles every XML part as a string and hands the list to writeZip.
 * writeZip adds each entry from an in-memory buffer and writes the file only when the archive is
 * closed. Any failure discards the half-built archive and throws std::runtime_error naming the
 * path or the entry.
 */
#include "ZipWriter.h"

#include <stdexcept>
#include <zip.h>

namespace testdata {

void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    // ZIP_TRUNCATE empties a file already at the path, so a rerun replaces the previous workbook
    // instead of adding entries to it.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create " + path);
    for (const auto& [name, content] : entries) {
        // libzip reads the buffer when the archive is closed; the entries outlive that.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        // When zip_file_add fails, the source still belongs to the caller, so it is freed here
        // before the archive is discarded.
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    // zip_close is where libzip reads the buffers and writes the file. If it fails, the handle
    // stays open, and zip_discard releases it without writing anything.
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("cannot write " + path);
    }
}

void writeXlsx(const std::string& path, const std::string& sheetData,
               const std::string& sharedStrings, const std::string& sheetTarget,
               const std::string& sheetName) {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::vector<std::pair<std::string, std::string>> e = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
         "PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" +
             rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" +
                                rel + "\"><sheets><sheet name=\"" + sheetName +
                                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"" + sheetTarget + "\"/>" +
             (sharedStrings.empty() ? ""
                                    : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                          "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                         "\"><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
    // The shared-strings part is added under the same condition as its relationship above. A sheet
    // without strings therefore gets neither the part nor a relationship pointing at a missing
    // part.
    if (!sharedStrings.empty())
        e.push_back({"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">" +
                                                 sharedStrings + "</sst>"});
    writeZip(path, e);
}

} // namespace testdata
