/*
 * Turns a product record set into tab-separated text and into workbook sheets, and writes rows
 * that failed an import with a reason column. Each field gets one rule from its lower-cased name:
 * audit fields are left out, the listed price and cost fields become a single space, code fields
 * get kTextMarker before their text, and the rest go as they are. Each writer needs an active list
 * and builds the rules once per call with rules(), indexed like list.fields(). transferText and
 * writeProductWorkbook walk the cursor from first() to eof(), so it ends past the last record.
 */
#include "ProductWorkbook.h"

#include "ProductList.h"
#include "platform/text/Text.h"
#include "platform/workbook/SheetWriter.h"

namespace exchange {

namespace {

// How one field appears in a data row, by its lower-cased name.
enum class CellRule { Skip, Blank, Marked, Plain };

// The name is lower-cased first, so "PROD_ID" and "prod_id" both get Marked. The audit test runs
// before the lists, and a name found in none of them is Plain.
CellRule ruleFor(const std::string& fieldName) {
    std::string n = text::lower(fieldName);
    if (isAuditField(n))
        return CellRule::Skip;
    for (const char* costly :
         {"n_sale_price", "n_psale_price", "n_std_cost", "n_n_price", "n_p_price", "n_p_price2"})
        if (n == costly)
            return CellRule::Blank;
    for (const char* marked : {"prod_id", "prod_barcode", "prod_id2", "tempprodid"})
        if (n == marked)
            return CellRule::Marked;
    return CellRule::Plain;
}

// A column is never made wider than this, in characters.
constexpr std::size_t kMostColumnWidth = 60;

// How wide a text shows: a character of the wide scripts (Chinese,
// Japanese, Korean, full-width forms) takes two columns.
std::size_t displayWidth(std::string_view t) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < t.size();) {
        auto b = static_cast<unsigned char>(t[i]);
        // The UTF-8 lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four. For example, "ab" followed by one three-byte character
        // is 5 bytes and has a width of 4.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += len;
    }
    return width;
}

std::vector<CellRule> rules(const dataset::RecordSet& list) {
    std::vector<CellRule> r;
    for (const auto& f : list.fields())
        r.push_back(ruleFor(f.name));
    return r;
}

} // namespace

// ".xls" is appended only when it appears nowhere in the name. "stock" becomes "stock.xls", while
// "a.xlsx" is kept as it is. An empty choice turns into ".xls" alone and gives no name.
std::optional<std::string> exportFileName(const std::string& chosen) {
    std::string name = chosen;
    if (name.find(".xls") == std::string::npos)
        name += ".xls";
    if (name == ".xls")
        return std::nullopt;
    return name;
}

std::string transferText(dataset::RecordSet& list) {
    list.requireActive();
    std::string out;
    // Every field's label is written here, each followed by a tab.
    for (const auto& f : list.fields()) {
        out += f.label();
        out += '\t';
    }
    auto rule = rules(list);
    std::size_t n = list.fieldCount();
    for (list.first(); !list.eof(); list.next()) {
        // Each record starts with CRLF, so the text has no trailing line break, and every kept
        // cell ends with a tab.
        out += "\r\n";
        const auto& row = list.row(list.recNo());
        for (std::size_t i = 0; i < n; ++i) {
            switch (rule[i]) {
            case CellRule::Skip:
                // The continue also skips the trailing tab, so a skipped field leaves no empty
                // column behind.
                continue;
            case CellRule::Blank:
                out += ' ';
                break;
            case CellRule::Marked:
                out += kTextMarker;
                out += db::toText(row[i]);
                break;
            case CellRule::Plain:
                out += db::toText(row[i]);
                break;
            }
            out += '\t';
        }
    }
    return out;
}

void writeProductWorkbook(dataset::RecordSet& list, const std::string& path) {
    list.requireActive();
    workbook::SheetWriter w(path, "Sheet1");
    auto rule = rules(list);
    std::size_t n = list.fieldCount();
    // Text columns carry the text format besides the marker, so that codes
    // stay text even once the marker is taken out.
    for (std::size_t i = 0, c = 0; i < n; ++i) {
        if (rule[i] == CellRule::Skip)
            continue;
        if (list.fields()[i].kind != dataset::FieldKind::Float)
            w.textColumn(unsigned(c));
        ++c;
    }
    // Widths that fit each column's caption and values (up to a limit), and
    // the header kept in view.
    std::vector<std::size_t> widths;
    for (std::size_t i = 0; i < n; ++i)
        widths.push_back(displayWidth(list.fields()[i].label()));
    for (std::size_t r = 0; r < list.rowCount(); ++r) {
        const dataset::PackedRow& row = list.row(r);
        for (std::size_t i = 0, c = 0; i < n; ++i) {
            if (rule[i] == CellRule::Skip)
                continue;
            // A Blank cell counts as width 1 for the single space that is written into it.
            std::size_t w = rule[i] == CellRule::Blank ? 1 : displayWidth(db::toText(row[i]));
            widths[c] = std::max(widths[c], w);
            ++c;
        }
    }
    for (std::size_t c = 0; c < n; ++c)
        w.columnWidth(unsigned(c), double(std::min<std::size_t>(widths[c], kMostColumnWidth) + 2));
    w.freezeHeader();
    for (std::size_t i = 0; i < list.fieldCount(); ++i)
        w.text(0, unsigned(i), list.fields()[i].label());
    std::string cell;
    unsigned r = 1;
    // r starts at 1 because row 0 holds the captions, and each pass moves the cursor and the sheet
    // row together.
    for (list.first(); !list.eof(); list.next(), ++r) {
        const auto& row = list.row(list.recNo());
        unsigned c = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const db::Value& v = row[i];
            switch (rule[i]) {
            case CellRule::Skip:
                continue;
            case CellRule::Blank:
                w.text(r, c, " ");
                break;
            case CellRule::Marked:
                cell = kTextMarker;
                cell += db::toText(v);
                w.text(r, c, cell);
                break;
            case CellRule::Plain:
                if (list.fields()[i].kind == dataset::FieldKind::Float && !db::isNull(v))
                    w.number(r, c, db::toDouble(v));
                else
                    w.text(r, c, db::toText(v));
                break;
            }
            ++c;
        }
    }
    w.close();
}

// Each pair in rows gives a list row index and its reason, and becomes one sheet row in that
// order.
void writeFailedProducts(dataset::RecordSet& list,
                         const std::vector<std::pair<std::size_t, std::string>>& rows,
                         const std::string& path) {
    list.requireActive();
    workbook::SheetWriter w(path, "Sheet1");
    auto rule = rules(list);
    std::size_t n = list.fieldCount();
    // Here the column index equals the field position, and no Skip or Blank rule is applied, so
    // audit and price fields keep their places.
    for (std::size_t i = 0; i < n; ++i)
        if (list.fields()[i].kind != dataset::FieldKind::Float)
            w.textColumn(unsigned(i));
    for (std::size_t i = 0; i < n; ++i)
        w.text(0, unsigned(i), list.fields()[i].label());
    // The reason goes in column n, just past the last field.
    w.text(0, unsigned(n), kReasonCaption);
    std::size_t markField = list.fieldIndex(kMarkField);
    unsigned r = 1;
    std::string cell;
    for (const auto& [listRow, reason] : rows) {
        const auto& row = list.row(listRow);
        // Every field in list order, as the import reads them back; not the
        // check's mark, which the next check sets anew.
        for (std::size_t i = 0; i < n; ++i) {
            const db::Value& v = row[i];
            // The mark field's cell stays empty, but its column and caption remain.
            if (i == markField)
                continue;
            if (rule[i] == CellRule::Marked) {
                cell = kTextMarker;
                cell += db::toText(v);
                w.text(r, unsigned(i), cell);
            } else if (list.fields()[i].kind == dataset::FieldKind::Float && !db::isNull(v)) {
                w.number(r, unsigned(i), db::toDouble(v));
            } else {
                w.text(r, unsigned(i), db::toText(v));
            }
        }
        w.text(r, unsigned(n), reason);
        ++r;
    }
    w.close();
}

} // namespace exchange
