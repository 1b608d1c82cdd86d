// OpenDocument spreadsheets: content.xml of an .ods package, or a flat .fods
// document. A cell reads as the text a spreadsheet program shows for it:
// paragraphs joined by line breaks, <text:s/> as blanks, <text:tab/> and
// <text:line-break/>; numbers, dates and truth values from their values.
// Error results of formulas give empty cells.

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "CellValues.h"
#include "Readers.h"
#include "WorkbookError.h"
#include "XmlReader.h"
#include "ZipArchive.h"
#include "platform/text/Text.h"

namespace workbook::detail {

namespace {

using Attrs = XmlReader::Attributes;

// Elements are matched by namespace URI and local name, so whatever prefixes a document binds to
// these namespaces, its elements are still recognised.
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExt =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

const char* orEmpty(const char* s) {
    return s ? s : "";
}

// A missing attribute means 1. Otherwise the whole value must be a decimal count above zero: "3"
// gives 3, while "0", "3x" or a number too large for 64 bits throws.
std::uint64_t repeatCount(const char* v) {
    std::uint64_t n = 1;
    if (v) {
        auto [p, ec] = std::from_chars(v, v + std::strlen(v), n);
        if (ec != std::errc() || *p || n == 0)
            throw WorkbookError("重複次數無效：" + text::excerpt(v));
    }
    return n;
}

// "PT10H30M00S" (ISO 8601 duration of a time cell) as "10:30:00".
std::string timeText(std::string_view v) {
    // Only the part after 'T' is read, so a day count before it is dropped ("P1DT2H" gives
    // "02:00:00"). A value with no 'T', or with a number followed by anything but H, M or S, is
    // returned unchanged.
    double h = 0, m = 0, s = 0, cur = 0;
    std::size_t i = v.find('T');
    if (i == std::string_view::npos)
        return std::string(v);
    for (++i; i < v.size();) {
        auto [p, ec] = std::from_chars(v.data() + i, v.data() + v.size(), cur);
        // A number that runs to the end of the value with no unit letter after it also falls back
        // to the raw text.
        if (ec != std::errc() || p == v.data() + v.size())
            return std::string(v);
        i = std::size_t(p - v.data());
        switch (v[i++]) {
        case 'H':
            h = cur;
            break;
        case 'M':
            m = cur;
            break;
        case 'S':
            s = cur;
            break;
        default:
            return std::string(v);
        }
    }
    // Adding 0.5 rounds to the nearest second: 59.6 s becomes 60 and prints "00:01:00". Hours
    // above 99 print wider, because %02lld only sets a minimum width.
    long long total = (long long)(h * 3600 + m * 60 + s + 0.5);
    char b[32];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return b;
}

// Collects the names of all top-level tables and fills the builder from the first table, at any
// depth, whose name matches sheet_; found() tells the caller whether such a table appeared.
class ContentHandler : public XmlReader::Handler {
  public:
    ContentHandler(Grid::Builder& b, const std::string& sheet) : b_(b), sheet_(sheet) {}
    bool found() const { return found_; }
    const std::vector<std::string>& sheets() const { return sheets_; }

    // depth_ counts open table elements. Only tables at depth 1 are listed in sheets_, so the list
    // given to NoSuchSheet leaves out nested tables.
    void start(std::string_view ns, std::string_view local, const Attrs& a) override {
        if (ns == kTable && local == "table") {
            ++depth_;
            if (const char* name = a.get(kTable, "name"); name && depth_ == 1)
                sheets_.push_back(name);
            if (!inTarget_ && !found_) {
                const char* name = a.get(kTable, "name");
                if (name && sameSheetName(name, sheet_)) {
                    inTarget_ = found_ = true;
                    targetDepth_ = depth_;
                }
            }
            return;
        }
        // Elements below the target's own level are never taken as rows or cells. A table nested
        // inside a cell still adds its paragraphs to that cell's text.
        if (!inTarget_ || depth_ != targetDepth_) {
            if (inCell_)
                cellStart(ns, local, a);
            return;
        }
        if (ns == kTable && local == "table-row") {
            // The row's repeat count is kept until its end, where finishRow puts every collected
            // cell once per repeated row.
            rowRepeat_ = repeatCount(a.get(kTable, "number-rows-repeated"));
            col_ = 0;
            rowCells_.clear();
        } else if (ns == kTable && (local == "table-cell" || local == "covered-table-cell")) {
            inCell_ = true;
            cellRepeat_ = repeatCount(a.get(kTable, "number-columns-repeated"));
            valueType_.assign(orEmpty(a.get(kOffice, "value-type")));
            // The value attribute that the value type names, kept for the cell's end.
            const char* v = nullptr;
            // The value type picks which office attribute holds the value; a missing type and
            // "string" both read string-value.
            if (valueType_ == "date")
                v = a.get(kOffice, "date-value");
            else if (valueType_ == "time")
                v = a.get(kOffice, "time-value");
            else if (valueType_ == "boolean")
                v = a.get(kOffice, "boolean-value");
            else if (!valueType_.empty() && valueType_ != "string")
                v = a.get(kOffice, "value");
            else
                v = a.get(kOffice, "string-value");
            // When the chosen attribute is present, it decides the cell's text and the paragraphs
            // are ignored; when it is absent, the collected paragraph text is used.
            hasValue_ = v != nullptr;
            value_.assign(orEmpty(v));
            const char* calc = a.get(kCalcExt, "value-type");
            // A formula whose cached result is an error gives an empty cell, whatever value or
            // text it also carries.
            error_ = calc && std::string_view(calc) == "error";
            text_.clear();
            // All per-cell counters are reset here, because a cell's end does not clear them.
            paragraphs_ = 0;
            annotation_ = 0;
            inParagraph_ = 0;
        } else if (inCell_) {
            cellStart(ns, local, a);
        }
    }

    void end(std::string_view ns, std::string_view local) override {
        // Only the end of the target table itself leaves the target; the ends of tables nested
        // inside it only lower depth_.
        if (ns == kTable && local == "table") {
            if (inTarget_ && depth_ == targetDepth_)
                inTarget_ = false;
            --depth_;
            return;
        }
        if (!inTarget_)
            return;
        // finishCell runs only for a cell that start() opened at the target's depth, so the ends
        // of stray cells are ignored.
        if (depth_ == targetDepth_ && ns == kTable &&
            (local == "table-cell" || local == "covered-table-cell") && inCell_) {
            inCell_ = false;
            finishCell();
        } else if (depth_ == targetDepth_ && ns == kTable && local == "table-row") {
            finishRow();
        } else if (inCell_) {
            // This mirrors cellStart: paragraphs inside an annotation were never counted, so their
            // ends are not counted either.
            if (ns == kOffice && local == "annotation")
                --annotation_;
            else if (ns == kText && (local == "p" || local == "h") && !annotation_)
                --inParagraph_;
        }
    }

    // Text stands as written: spreadsheet programs read blanks and line
    // breaks in it literally (and write runs of blanks as <text:s/>).
    void text(std::string_view s) override {
        // Text outside any paragraph, such as whitespace between elements, is dropped, and so is
        // the text of annotations.
        if (inCell_ && !annotation_ && inParagraph_)
            append(s);
    }

  private:
    // row_ and col_ can reach one past the sheet's last row or column; clamping keeps the name
    // used in error messages within the sheet.
    std::uint32_t cellRow() const {
        return std::uint32_t(std::min<std::uint64_t>(row_, kMaxSheetRows));
    }
    std::uint32_t cellCol() const {
        return std::uint32_t(std::min<std::uint64_t>(col_, kMaxSheetColumns));
    }

    void append(std::string_view s) { text_.append(s); }

    // A second or later paragraph is preceded by a line break, so paragraphs "a" and "b" give
    // "a\nb". A text:s without a c attribute adds one blank.
    void cellStart(std::string_view ns, std::string_view local, const Attrs& a) {
        if (ns == kOffice && local == "annotation") {
            ++annotation_;
            return;
        }
        if (annotation_ || ns != kText)
            return;
        if (local == "p" || local == "h") {
            if (paragraphs_++ > 0)
                append("\n");
            ++inParagraph_;
        } else if (local == "s") {
            text_.appendRepeated(' ', repeatCount(a.get(kText, "c")));
        } else if (local == "tab") {
            append("\t");
        } else if (local == "line-break") {
            append("\n");
        }
    }

    // The cell's text, kept in the builder (nothing for an empty cell).
    std::optional<Grid::Builder::TextRef> cellText() {
        if (error_)
            return std::nullopt;
        if (!hasValue_) {
            if (text_.tooLong())
                return Grid::Builder::tooLongText();
            if (text_.str().empty())
                return std::nullopt;
            return b_.addText(text_.str());
        }
        std::string t = valueText();
        if (t.empty())
            return std::nullopt;
        return b_.addText(t);
    }

    // Dates that isoDateText rejects, and numbers that parseNumber rejects, throw with the cell's
    // name. A boolean is TRUE only for "true" or "1"; any other value gives FALSE.
    std::string valueText() {
        if (valueType_ == "date") {
            auto d = isoDateText(value_);
            if (!d)
                throw WorkbookError("儲存格 " + cellName(cellRow(), cellCol()) + " 的日期無效：" +
                                    text::excerpt(value_));
            return *d;
        }
        if (valueType_ == "time")
            return timeText(value_);
        if (valueType_ == "boolean")
            return value_ == "true" || value_ == "1" ? "TRUE" : "FALSE";
        if (valueType_.empty() || valueType_ == "string")
            return value_;
        auto v = parseNumber(value_);
        if (!v)
            throw WorkbookError("儲存格 " + cellName(cellRow(), cellCol()) + " 的數值無效：" +
                                text::excerpt(value_));
        return serialText(*v, NumberKind::Number, false);
    }

    // The range is checked only for cells that hold text: column 16380 repeated 5 times reaches
    // 16385 and throws. Trailing empty cells with large repeat counts only move col_ forward, and
    // col_ stops at one past the last column.
    void finishCell() {
        if (auto t = cellText()) {
            if (col_ + cellRepeat_ > kMaxSheetColumns)
                throw WorkbookError("儲存格 " + cellName(cellRow(), cellCol()) +
                                    " 超出工作表的範圍");
            rowCells_.push_back({std::uint32_t(col_), std::uint32_t(cellRepeat_), *t});
        }
        col_ = std::min<std::uint64_t>(col_ + cellRepeat_, std::uint64_t(kMaxSheetColumns) + 1);
    }

    // Each kept cell is put rowRepeat_ × repeat times, and all of those puts share one TextRef, so
    // the builder's limits see every copy. A row with no kept cells never throws, however far it
    // repeats.
    void finishRow() {
        if (!rowCells_.empty()) {
            if (row_ + rowRepeat_ > kMaxSheetRows)
                throw WorkbookError(
                    "第 " + std::to_string(std::min<std::uint64_t>(row_, kMaxSheetRows) + 1) +
                    " 列超出工作表的範圍");
            for (std::uint64_t r = 0; r < rowRepeat_; ++r)
                for (const auto& c : rowCells_)
                    for (std::uint32_t k = 0; k < c.repeat; ++k)
                        b_.put(std::uint32_t(row_ + r), c.col + k, c.text);
        }
        row_ = std::min<std::uint64_t>(row_ + rowRepeat_, std::uint64_t(kMaxSheetRows) + 1);
    }

    // A cell waits here until its row ends, because every repeat of the row has to put it again.
    struct RowCell {
        std::uint32_t col, repeat;
        Grid::Builder::TextRef text;
    };

    Grid::Builder& b_;
    std::string sheet_;
    std::vector<std::string> sheets_;
    int depth_ = 0, targetDepth_ = 0;
    bool inTarget_ = false, found_ = false;
    std::uint64_t row_ = 0, rowRepeat_ = 1, col_ = 0, cellRepeat_ = 1;
    std::vector<RowCell> rowCells_;
    bool inCell_ = false, error_ = false;
    std::string valueType_, value_;
    bool hasValue_ = false;
    // Collects paragraph text only up to kMaxCellUtf8Bytes; past that, tooLong() reports it and
    // cellText refuses the cell.
    CellText text_{kMaxCellUtf8Bytes};
    int paragraphs_ = 0, annotation_ = 0, inParagraph_ = 0;
};

} // namespace

// content.xml is streamed out of the package, up to maxPartBytes, into the parser. The final empty
// feed ends the document before the target is checked. The grid is built only after the whole
// document has been read.
Grid readOds(const ZipArchive& zip, const std::string& path, const std::string& sheet,
             const ReadLimits& limits) {
    Grid::Builder b(limits);
    ContentHandler h(b, sheet);
    XmlReader xml(h, "content.xml");
    zip.read("content.xml", limits.maxPartBytes,
             [&](const char* p, std::size_t n) { xml.feed(p, n, false); });
    xml.feed("", 0, true);
    if (!h.found())
        throw NoSuchSheet(path, sheet, h.sheets());
    return b.build();
}

// feedFile streams the file with the same byte limit and makes the final empty feed itself.
Grid readFlatOds(const std::string& path, const std::string& sheet, const ReadLimits& limits) {
    Grid::Builder b(limits);
    ContentHandler h(b, sheet);
    XmlReader xml(h, path);
    feedFile(path, xml, limits.maxPartBytes);
    if (!h.found())
        throw NoSuchSheet(path, sheet, h.sheets());
    return b.build();
}

} // namespace workbook::detail
