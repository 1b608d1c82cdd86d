// Excel 2003 XML spreadsheets ("XML Spreadsheet 2003"): Worksheet, Table,
// Row and Cell elements with 1-based ss:Index positions, Data elements typed
// String, Number, DateTime, Boolean or Error.

#include <charconv>
#include <cstring>

#include "CellValues.h"
#include "Readers.h"
#include "WorkbookError.h"
#include "XmlReader.h"
#include "platform/text/Text.h"

namespace workbook::detail {

namespace {

using Attrs = XmlReader::Attributes;

constexpr std::string_view kSs = "urn:schemas-microsoft-com:office:spreadsheet";

// Parses the whole string as an unsigned decimal: an empty string, a sign, trailing characters
// ("12a" stops at 'a') or a value past 64 bits throws, with `what` naming the position in the
// message.
std::uint64_t position(const char* v, const char* what) {
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(v, v + std::strlen(v), n);
    if (ec != std::errc() || *p)
        throw WorkbookError(std::string(what) + "無效：" + text::excerpt(v));
    return n;
}

// Follows the parse events with a row and column cursor, and copies only the first Worksheet whose
// name matches into the builder; every worksheet's name is still collected for the NoSuchSheet
// list.
class Handler : public XmlReader::Handler {
  public:
    Handler(Grid::Builder& b, const std::string& sheet) : b_(b), sheet_(sheet) {}
    bool found() const { return found_; }
    const std::vector<std::string>& sheets() const { return sheets_; }

    void start(std::string_view ns, std::string_view local, const Attrs& a) override {
        if (ns == kSs && local == "Worksheet") {
            const char* name = a.get(kSs, "Name");
            if (name)
                sheets_.push_back(name);
            // found_ stays true once set, so a later worksheet of the same name is skipped.
            inTarget_ = !found_ && name && sameSheetName(name, sheet_);
            found_ = found_ || inTarget_;
            row_ = 0;
            return;
        }
        if (!inTarget_)
            return;
        // While inside Data, nested start tags neither move the cursor nor open cells; their text
        // still reaches text().
        if (inData_) {
            return; // formatting inside rich text (<B>, <Font>) adds no text of its own
        }
        if (ns == kSs && local == "Row") {
            if (const char* i = a.get(kSs, "Index")) {
                std::uint64_t n = position(i, "列號");
                if (n == 0 || n > kMaxSheetRows)
                    throw WorkbookError("列號超出工作表的範圍：" + text::excerpt(i));
                // Without an Index, a row takes the number after the previous one: row_ is
                // advanced when each Row ends, starting from 0 at each Worksheet.
                row_ = n - 1;
            }
            col_ = 0;
        } else if (ns == kSs && local == "Cell") {
            inCell_ = true;
            if (const char* i = a.get(kSs, "Index")) {
                std::uint64_t n = position(i, "欄號");
                if (n == 0 || n > kMaxSheetColumns)
                    throw WorkbookError("欄號超出工作表的範圍：" + text::excerpt(i));
                col_ = n - 1;
            }
            const char* merge = a.get(kSs, "MergeAcross");
            // MergeAcross widens the cell so that the next unindexed cell lands after the merged
            // columns: Index 2 with MergeAcross 3 gives col_ 1, then col_ 5 once the Cell ends.
            span_ = merge ? position(merge, "合併欄數") + 1 : 1;
        } else if (ns == kSs && local == "Comment") {
            // A counter, not a flag, so Data anywhere inside a Comment, however nested, is never
            // taken as the cell's value.
            ++comment_;
        } else if (local == "Data" && inCell_ && !comment_) {
            inData_ = true;
            const char* t = a.get(kSs, "Type");
            type_ = t ? t : "String";
            text_.clear();
        }
    }

    void end(std::string_view ns, std::string_view local) override {
        if (!inTarget_)
            return;
        if (ns == kSs && local == "Worksheet") {
            inTarget_ = false;
        } else if (inData_ && local == "Data") {
            inData_ = false;
            put();
        } else if (inData_) {
            return;
        } else if (ns == kSs && local == "Comment") {
            --comment_;
        } else if (ns == kSs && local == "Cell") {
            inCell_ = false;
            col_ += span_;
        } else if (ns == kSs && local == "Row") {
            ++row_;
        }
    }

    void text(std::string_view s) override {
        if (inData_)
            text_.append(s);
    }

  private:
    void put() {
        // Cursors advanced without an Index are checked only here, since a cell can be pushed past
        // the sheet by earlier rows or spans.
        if (row_ >= kMaxSheetRows || col_ >= kMaxSheetColumns)
            throw WorkbookError("儲存格超出工作表的範圍（第 " + std::to_string(row_ + 1) + " 列）");
        auto r = std::uint32_t(row_), c = std::uint32_t(col_);
        if (text_.tooLong()) {
            // The builder gets a marker instead of the cut text, and decides what becomes of the
            // cell.
            b_.put(r, c, Grid::Builder::tooLongText()); // refuses the cell
            return;
        }
        const std::string& text = text_.str();
        if (type_ == "Number") {
            // An empty Number writes no cell rather than a zero.
            if (text.empty())
                return;
            auto v = parseNumber(text);
            if (!v)
                throw WorkbookError("儲存格 " + cellName(r, c) + " 的數值無效：" +
                                    text::excerpt(text));
            b_.put(r, c, serialText(*v, NumberKind::Number, false));
        } else if (type_ == "DateTime") {
            auto d = isoDateText(text);
            if (!d)
                throw WorkbookError("儲存格 " + cellName(r, c) + " 的日期無效：" +
                                    text::excerpt(text));
            b_.put(r, c, *d);
        } else if (type_ == "Boolean") {
            // Only "1" and "true" read as TRUE; any other text, "0" or empty included, is FALSE.
            b_.put(r, c, text == "1" || text == "true" ? "TRUE" : "FALSE");
        } else if (type_ == "Error") {
            // Error values are not copied.
        } else {
            b_.put(r, c, text);
        }
    }

    Grid::Builder& b_;
    std::string sheet_;
    std::vector<std::string> sheets_;
    bool inTarget_ = false, found_ = false, inCell_ = false, inData_ = false;
    int comment_ = 0;
    std::uint64_t row_ = 0, col_ = 0, span_ = 1;
    std::string type_;
    CellText text_{kMaxCellUtf8Bytes};
};

} // namespace

Grid readSpreadsheetMl(const std::string& path, const std::string& sheet,
                       const ReadLimits& limits) {
    Grid::Builder b(limits);
    Handler h(b, sheet);
    XmlReader xml(h, path);
    // The whole file is streamed, up to maxPartBytes, before the name is checked, so a missing
    // sheet is reported with every worksheet name the file holds.
    feedFile(path, xml, limits.maxPartBytes);
    if (!h.found())
        throw NoSuchSheet(path, sheet, h.sheets());
    return b.build();
}

} // namespace workbook::detail
