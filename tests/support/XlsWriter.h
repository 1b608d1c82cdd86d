#pragma once
// Hand-made Excel 97-2003 workbooks for the tests: BIFF8 records and the
// compound file that holds them.

#include <cstdint>
#include <string>
#include <vector>

namespace testdata {

// v in `bytes` bytes, least significant first.
std::string littleEndian(std::uint64_t v, int bytes);
// One record: type, length, body.
std::string biffRecord(std::uint16_t type, const std::string& body);
// A shared-string table of these strings, each stored two bytes a character,
// in an SST record and the CONTINUE records it needs.
std::string biffSst(const std::vector<std::u16string>& strings);
// A workbook stream with one sheet "Sheet1" holding the given cell records;
// `globals` goes among the workbook's records (an SST).
std::string biffStream(const std::string& cells, const std::string& globals = "");
// A LABELSST cell record: string `index` of the table at row and column.
std::string biffLabelSst(std::uint16_t row, std::uint16_t col, std::uint32_t index);
// Writes a compound file whose one stream "Workbook" holds `stream`.
void writeXls(const std::string& path, std::string stream);

} // namespace testdata
