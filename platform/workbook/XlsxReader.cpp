// Office Open XML workbooks (.xlsx, .xlsm): the package's relationships lead
// from the workbook to the sheet, its shared strings and its styles, as the
// packaging conventions say (targets relative to their source part or
// absolute from the package root).

#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>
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

// An empty suffix always matches.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decodes %XX escapes in a target: "sheet%201.xml" becomes "sheet 1.xml". A '%' that is not
// followed by two hex digits is kept as it is.
std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int v = 0;
        if (s[i] == '%' && i + 2 < s.size() &&
            std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr == s.data() + i + 3) {
            out += char(v);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The part a relationship target names, as a zip entry name.
std::string resolvePart(std::string_view source, std::string_view target) {
    // An absolute target loses its leading '/'; a relative one is joined to the folder of the
    // source part. Empty and "." segments are then dropped, and ".." removes the segment before
    // it. From "xl/worksheets/sheet1.xml", the target "../sharedStrings.xml" gives
    // "xl/sharedStrings.xml", and "/xl/styles.xml" gives "xl/styles.xml".
    std::string t = percentDecoded(target);
    std::string base;
    if (!t.empty() && t[0] == '/') {
        t.erase(0, 1);
    } else {
        auto slash = source.rfind('/');
        base = slash == std::string_view::npos ? "" : std::string(source.substr(0, slash + 1));
    }
    std::vector<std::string> parts;
    std::string path = base + t;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        std::string seg = path.substr(from, to - from);
        from = to + 1;
        if (seg.empty() || seg == ".")
            continue;
        if (seg == "..") {
            // A ".." at the root is dropped, so a target can never climb above the package root.
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(std::move(seg));
        }
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty source, meaning the package
// itself, gives "_rels/.rels".
std::string relsPartOf(std::string_view part) {
    auto slash = part.rfind('/');
    std::string dir = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
    std::string file = std::string(slash == std::string_view::npos ? part : part.substr(slash + 1));
    return dir + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string id, type, target;
};

// Feeds the entry to the parser in the chunks the zip reader hands out, up to maxPartBytes, then
// feeds an empty final chunk to end the document.
void parsePart(const ZipArchive& zip, const std::string& part, const ReadLimits& limits,
               XmlReader::Handler& handler) {
    XmlReader xml(handler, part);
    zip.read(part, limits.maxPartBytes,
             [&](const char* p, std::size_t n) { xml.feed(p, n, false); });
    xml.feed("", 0, true);
}

// Targets come back already resolved into entry names. A part with no relationships part has no
// relationships.
std::vector<Relationship> readRelationships(const ZipArchive& zip, const std::string& source,
                                            const ReadLimits& limits) {
    struct H : XmlReader::Handler {
        std::vector<Relationship> rels;
        std::string source;
        void start(std::string_view, std::string_view local, const Attrs& a) override {
            if (local != "Relationship")
                return;
            const char* mode = a.get("TargetMode");
            // External targets lie outside the package, so there is no entry to read.
            if (mode && std::string_view(mode) == "External")
                return;
            const char *id = a.get("Id"), *type = a.get("Type"), *target = a.get("Target");
            if (id && type && target)
                rels.push_back({id, type, resolvePart(source, target)});
        }
        void end(std::string_view, std::string_view) override {}
        void text(std::string_view) override {}
    } h;
    h.source = source;
    std::string part = relsPartOf(source);
    if (zip.has(part))
        parsePart(zip, part, limits, h);
    return h.rels;
}

// Returns the first relationship whose type ends with suffix, or null. Types are full URIs, so
// matching on their last segment ignores the rest.
const Relationship* relationOfType(const std::vector<Relationship>& rels, std::string_view suffix) {
    for (const auto& r : rels)
        if (endsWith(r.type, suffix))
            return &r;
    return nullptr;
}

struct WorkbookInfo {
    struct Sheet {
        std::string name, rid;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

WorkbookInfo readWorkbook(const ZipArchive& zip, const std::string& part,
                          const ReadLimits& limits) {
    struct H : XmlReader::Handler {
        WorkbookInfo info;
        void start(std::string_view, std::string_view local, const Attrs& a) override {
            if (local == "sheet") {
                const char *name = a.get("name"), *rid = a.get("id");
                if (name && rid)
                    info.sheets.push_back({name, rid});
            } else if (local == "workbookPr") {
                const char* d = a.get("date1904");
                // Only "1" or "true" select the 1904 date system.
                info.date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
            }
        }
        void end(std::string_view, std::string_view) override {}
        void text(std::string_view) override {}
    } h;
    parsePart(zip, part, limits, h);
    return h.info;
}

// What the number format of each cell style shows.
std::vector<NumberKind> readStyles(const ZipArchive& zip, const std::string& part,
                                   const ReadLimits& limits) {
    // The result is indexed by a cell's s attribute: the nth xf inside cellXfs gives entry n. xf
    // elements outside cellXfs are not counted.
    struct H : XmlReader::Handler {
        std::unordered_map<int, NumberKind> custom;
        std::vector<NumberKind> xfs;
        int inCellXfs = 0;
        static int number(const char* s) {
            int v = 0;
            if (s)
                std::from_chars(s, s + std::strlen(s), v);
            return v;
        }
        void start(std::string_view, std::string_view local, const Attrs& a) override {
            if (local == "numFmt") {
                const char* code = a.get("formatCode");
                // A missing numFmtId counts as 0, and a numFmt without a formatCode shows a plain
                // number.
                custom[number(a.get("numFmtId"))] =
                    code ? formatCodeKind(code) : NumberKind::Number;
            } else if (local == "cellXfs") {
                ++inCellXfs;
            } else if (local == "xf" && inCellXfs) {
                // Custom formats are looked up when the xf is met, so only numFmt elements earlier
                // in the part count. Any other id goes to the built-in formats.
                int id = number(a.get("numFmtId"));
                auto it = custom.find(id);
                xfs.push_back(it != custom.end() ? it->second : builtinFormatKind(id));
            }
        }
        void end(std::string_view, std::string_view local) override {
            if (local == "cellXfs")
                --inCellXfs;
        }
        void text(std::string_view) override {}
    } h;
    parsePart(zip, part, limits, h);
    return std::move(h.xfs);
}

// Text of a shared or inline string: its runs joined, phonetic guides left out.
class StringText {
  public:
    // The counter allows nested phonetic elements. Text is collected only from t elements outside
    // them, and the t elements of the runs append one after another.
    void start(std::string_view local) {
        if (local == "rPh")
            ++phonetic_;
        else if (local == "t" && !phonetic_)
            collecting_ = true;
    }
    void end(std::string_view local) {
        if (local == "rPh")
            --phonetic_;
        else if (local == "t")
            collecting_ = false;
    }
    void text(std::string_view s) {
        if (collecting_)
            raw_.append(s);
    }
    void reset() { raw_.clear(); }
    // Text over the limit becomes the too-long marker and is not stored. Either way the buffer is
    // emptied for the next string.
    Grid::Builder::TextRef take(Grid::Builder& b) {
        Grid::Builder::TextRef ref = raw_.tooLong() ? Grid::Builder::tooLongText()
                                                    : b.addText(decodeOoxmlEscapes(raw_.str()));
        raw_.clear();
        return ref;
    }

  private:
    CellText raw_{kMaxCellOoxmlBytes};
    int phonetic_ = 0;
    bool collecting_ = false;
};

// Thrown to end a read that is no longer wanted.
struct Abandoned {};

// The shared strings, read on a thread of their own while the sheet is read
// (they are often a fifth of the workbook's text): from a second opening of
// the package, since one opening reads one entry at a time, into a builder
// of their own. The sheet's cells take them once they are there.
class SharedStrings {
  public:
    // thread_ is declared last, so the builder, refs and flags its lambda uses exist before the
    // thread starts. The thread's own ZipArchive shares no read state with the sheet's.
    SharedStrings(const std::string& path, std::string part, const ReadLimits& limits)
        : strings_(limits), thread_([this, path, part, limits] {
              // Whatever ends the read crosses to the sheet's thread, which
              // throws it (an exception may not leave a thread).
              try {
                  ZipArchive zip(path);
                  refs_ = read(zip, part, limits);
              } catch (...) {
                  // This also catches Abandoned, thrown after the destructor asks the read to
                  // stop.
                  error_ = std::current_exception();
              }
              // done_ is set after refs_ and error_ are written, so a thread that sees it true
              // also sees them.
              done_ = true;
              done_.notify_all();
          }) {}
    // Stops the read within one string and waits for the thread. Any error it caught, including
    // Abandoned, is dropped along with the object.
    ~SharedStrings() {
        abandon_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // Once the strings are read: moves them into `b` and gives their refs.
    // Throws what reading them threw.
    const std::vector<Grid::Builder::TextRef>* takeIfDone(Grid::Builder& b) {
        // After a successful take, later calls return the same refs and do not touch b again.
        if (taken_)
            return &refs_;
        if (!done_)
            return nullptr;
        // Joining cannot wait long, because the thread has already set done_. The empty thread
        // left in thread_ keeps the destructor from joining twice.
        thread_.join();
        thread_ = std::thread();
        if (error_)
            std::rethrow_exception(error_);
        // The strings move from the thread's builder into b, together with refs_.
        b.takeSharedStrings(std::move(strings_), refs_);
        taken_ = true;
        return &refs_;
    }
    // wait(false) sleeps while done_ is still false and wakes on notify_all.
    const std::vector<Grid::Builder::TextRef>& take(Grid::Builder& b) {
        while (!takeIfDone(b))
            done_.wait(false);
        return refs_;
    }

  private:
    std::vector<Grid::Builder::TextRef> read(const ZipArchive& zip, const std::string& part,
                                             const ReadLimits& limits);
    Grid::Builder strings_;
    std::vector<Grid::Builder::TextRef> refs_;
    std::exception_ptr error_;
    std::atomic<bool> done_{false}, abandon_{false};
    bool taken_ = false;
    std::thread thread_;
};

std::vector<Grid::Builder::TextRef>
SharedStrings::read(const ZipArchive& zip, const std::string& part, const ReadLimits& limits) {
    // Each si element is one string, and its position in refs is the index that cells give. The
    // abandon flag is checked after each string.
    struct H : XmlReader::Handler {
        Grid::Builder& b;
        const std::atomic<bool>& abandon;
        std::vector<Grid::Builder::TextRef> refs;
        StringText str;
        bool inItem = false;
        H(Grid::Builder& builder, const std::atomic<bool>& abandoned)
            : b(builder), abandon(abandoned) {}
        void start(std::string_view, std::string_view local, const Attrs&) override {
            if (local == "si")
                inItem = true;
            else if (inItem)
                str.start(local);
        }
        void end(std::string_view, std::string_view local) override {
            if (local == "si") {
                inItem = false;
                refs.push_back(str.take(b));
                if (abandon)
                    throw Abandoned{};
            } else if (inItem) {
                str.end(local);
            }
        }
        void text(std::string_view s) override { str.text(s); }
    } h(strings_, abandon_);
    parsePart(zip, part, limits, h);
    return std::move(h.refs);
}

// Turns parse events into cells. start sets the current row or cell from its attributes, text
// gathers the v value or the inline string, and the closing c puts the value into the grid.
class SheetHandler : public XmlReader::Handler {
  public:
    SheetHandler(Grid::Builder& b, SharedStrings* strings, const std::vector<NumberKind>& styles,
                 bool date1904)
        : b_(b), sharedStrings_(strings), styles_(styles), date1904_(date1904) {}

    void start(std::string_view, std::string_view local, const Attrs& a) override {
        // Inside a cell, only v, f and is, plus the elements inside an inline string, matter.
        if (inCell_) {
            if (local == "v") {
                inValue_ = hasValue_ = true;
            } else if (local == "f") {
                hasFormula_ = true;
            } else if (local == "is") {
                inInline_ = true;
            } else if (inInline_) {
                inline_.start(local);
            }
            return;
        }
        // r is 1-based and becomes 0-based. A row without r follows the previous one: after r="5"
        // (index 4), it gets index 5. Zero, non-digits and values past kMaxSheetRows fail the
        // read.
        if (local == "row") {
            const char* r = a.get("r");
            std::uint64_t n = 0;
            if (r) {
                auto [p, ec] = std::from_chars(r, r + std::strlen(r), n);
                if (ec != std::errc() || *p || n == 0 || n > kMaxSheetRows)
                    throw WorkbookError("工作表的列號無效：" + std::string(r));
                row_ = std::int64_t(n) - 1;
            } else {
                ++row_;
            }
            // Resetting the column makes the next cell without r in this row land in column 0.
            col_ = -1;
        } else if (local == "c") {
            inCell_ = true;
            // Cells share these fields, so every per-cell flag and buffer is reset here.
            hasValue_ = hasFormula_ = inInline_ = false;
            valueText_.clear();
            inline_.reset();
            const char* r = a.get("r");
            if (r) {
                std::uint32_t rr, cc;
                if (!parseCellRef(r, rr, cc))
                    throw WorkbookError("儲存格位址無效或超出工作表的範圍：" + std::string(r));
                cellRow_ = rr;
                col_ = cc;
            } else {
                // A cell without r takes the current row (0 before any row) and the column after
                // the previous cell. A cell with r sets the column that later cells count on from.
                cellRow_ = std::uint32_t(row_ < 0 ? 0 : row_);
                ++col_;
            }
            cellCol_ = std::uint32_t(col_);
            const char* t = a.get("t");
            type_ = t ? t : "n";
            const char* s = a.get("s");
            style_ = 0;
            // A missing or unreadable s keeps style 0.
            if (s)
                std::from_chars(s, s + std::strlen(s), style_);
        }
    }

    void end(std::string_view, std::string_view local) override {
        if (!inCell_)
            return;
        if (local == "c") {
            inCell_ = false;
            finishCell();
        } else if (local == "v") {
            inValue_ = false;
        } else if (local == "is") {
            inInline_ = false;
        } else if (inInline_) {
            inline_.end(local);
        }
    }

    // Text outside v and inline strings, such as the formula in f, is dropped.
    void text(std::string_view s) override {
        if (inValue_)
            valueText_.append(s);
        else if (inInline_)
            inline_.text(s);
    }

  private:
    [[noreturn]] void bad(const std::string& what) {
        throw WorkbookError("儲存格 " + cellName(cellRow_, cellCol_) + " " + what);
    }

    void finishCell() {
        if (valueText_.tooLong()) {
            b_.put(cellRow_, cellCol_, Grid::Builder::tooLongText()); // refuses the cell
            return;
        }
        const std::string& value = valueText_.str();
        if (type_ == "s") {
            std::uint32_t i = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), i);
            // The index must be all digits, and a shared strings part must exist.
            if (!hasValue_ || ec != std::errc() || p != value.data() + value.size() ||
                !sharedStrings_)
                bad("的共用字串索引無效：" + text::excerpt(value));
            // The pointer is kept the first time the strings are ready, so later cells use it
            // directly.
            if (!strings_)
                strings_ = sharedStrings_->takeIfDone(b_);
            // The index is checked against the table only when the strings are already available.
            if (!strings_)
                b_.putShared(cellRow_, cellCol_, i); // its string is still being read
            else if (i >= strings_->size())
                bad("的共用字串索引無效：" + text::excerpt(value));
            else
                b_.put(cellRow_, cellCol_, (*strings_)[i]);
        } else if (type_ == "inlineStr") {
            b_.put(cellRow_, cellCol_, inline_.take(b_));
        } else if (type_ == "str") {
            b_.put(cellRow_, cellCol_, decodeOoxmlEscapes(value));
        } else if (type_ == "b") {
            // "1"/"true" and "0"/"false" are accepted. A cell with no v is left empty; any other
            // value, even an empty v, fails the read.
            if (value == "1" || value == "true")
                b_.put(cellRow_, cellCol_, "TRUE");
            else if (value == "0" || value == "false")
                b_.put(cellRow_, cellCol_, "FALSE");
            else if (hasValue_)
                bad("的邏輯值無效：" + text::excerpt(value));
        } else if (type_ == "e") {
            // Error values are not copied.
        } else if (type_ == "d") {
            // An empty date cell is skipped; any other text must convert as an ISO date, or the
            // read fails.
            if (value.empty())
                return;
            auto d = isoDateText(value);
            if (!d)
                bad("的日期無效：" + text::excerpt(value));
            b_.put(cellRow_, cellCol_, *d);
        } else if (type_ == "n") {
            if (value.empty()) {
                // A formula whose result was never calculated (written by a
                // library, not a spreadsheet program) is not an empty cell.
                if (hasFormula_)
                    bad("的公式沒有儲存計算結果：請用試算表程式開啟並存檔後再匯入");
                return;
            }
            auto v = parseNumber(value);
            if (!v)
                bad("的數值無效：" + text::excerpt(value));
            // An index outside the styles list, as when no styles part exists, shows a plain
            // number.
            NumberKind kind = style_ >= 0 && std::size_t(style_) < styles_.size()
                                  ? styles_[std::size_t(style_)]
                                  : NumberKind::Number;
            b_.put(cellRow_, cellCol_, serialText(*v, kind, date1904_));
        } else {
            bad("的型態不明：" + text::excerpt(type_));
        }
    }

    Grid::Builder& b_;
    SharedStrings* sharedStrings_;
    // Null until the shared strings are taken; after that it points at their refs for the rest of
    // the sheet.
    const std::vector<Grid::Builder::TextRef>* strings_ = nullptr;
    const std::vector<NumberKind>& styles_;
    bool date1904_;
    // Both are 0-based and start at -1, so the first cell without r lands at row 0, column 0.
    std::int64_t row_ = -1, col_ = -1;
    std::uint32_t cellRow_ = 0, cellCol_ = 0;
    bool inCell_ = false, inValue_ = false, hasValue_ = false, hasFormula_ = false,
         inInline_ = false;
    std::string type_;
    CellText valueText_{kMaxCellOoxmlBytes};
    int style_ = 0;
    StringText inline_;
};

} // namespace

// Finds the workbook part through the package relationships, and the sheet, shared strings and
// styles through the workbook's relationships. It starts the shared-string thread, reads the
// styles, parses the sheet, then merges the strings.
Grid readXlsx(const ZipArchive& zip, const std::string& path, const std::string& sheet,
              const ReadLimits& limits) {
    // Used when the package names no officeDocument relationship.
    std::string workbookPart = "xl/workbook.xml";
    auto packageRels = readRelationships(zip, "", limits);
    if (auto* doc = relationOfType(packageRels, "/officeDocument"))
        workbookPart = doc->target;
    if (!zip.has(workbookPart))
        throw WorkbookError("無法讀取活頁簿 " + path + "：找不到活頁簿內容 " + workbookPart);
    WorkbookInfo info = readWorkbook(zip, workbookPart, limits);
    auto rels = readRelationships(zip, workbookPart, limits);

    const WorkbookInfo::Sheet* found = nullptr;
    // Only the first sheet whose name matches is chosen.
    for (const auto& s : info.sheets)
        if (sameSheetName(s.name, sheet)) {
            found = &s;
            break;
        }
    if (!found) {
        std::vector<std::string> names;
        for (const auto& s : info.sheets)
            names.push_back(s.name);
        throw NoSuchSheet(path, sheet, std::move(names));
    }
    std::string sheetPart;
    // There is no break, so if several relationships share the id, the last one wins.
    for (const auto& r : rels)
        if (r.id == found->rid)
            sheetPart = r.target;
    if (sheetPart.empty() || !zip.has(sheetPart))
        throw WorkbookError("無法讀取活頁簿 " + path + "：找不到工作表 \"" + found->name +
                            "\" 的內容");

    Grid::Builder b(limits);
    // It is destroyed before b. If the sheet parse throws, its destructor stops and joins the
    // thread.
    std::optional<SharedStrings> strings;
    // The thread starts before the styles and the sheet are read, so the two reads overlap.
    if (auto* r = relationOfType(rels, "/sharedStrings"); r && zip.has(r->target))
        strings.emplace(path, r->target, limits);
    std::vector<NumberKind> styles;
    if (auto* r = relationOfType(rels, "/styles"); r && zip.has(r->target))
        styles = readStyles(zip, r->target, limits);

    SheetHandler h(b, strings ? &*strings : nullptr, styles, info.date1904);
    parsePart(zip, sheetPart, limits, h);
    // Waits for the strings and moves them into b, so cells put by index have their table. This
    // also rethrows any error the thread caught.
    if (strings)
        strings->take(b);
    return b.build();
}

} // namespace workbook::detail
