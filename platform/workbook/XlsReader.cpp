// Excel 97-2003 workbooks (.xls, BIFF8): a compound file holding the
// "Workbook" stream of records. Numbers, shared and inline strings, truth
// values and the cached results of formulas are read; a record that cannot
// be decoded ends the read with an error instead of being skipped.

#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "CellValues.h"
#include "Readers.h"
#include "WorkbookError.h"
#include "platform/text/Text.h"

namespace workbook::detail {

namespace {

// Reads a little-endian 16-bit value byte by byte, so it does not depend on host byte order or
// alignment. The caller must guarantee that two bytes can be read at p.
std::uint16_t u16(const char* p) {
    return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
}
// Builds a little-endian 32-bit value from two 16-bit halves, low half first: the bytes 01 02 03
// 04 give 0x04030201.
std::uint32_t u32(const char* p) {
    return std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16;
}
// Copies the eight bytes at p unchanged into a double; memcpy avoids an unaligned read.
double f64(const char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Every structural check in this file that fails ends here. The message carries the path and a
// short note naming the check, and the function always throws.
[[noreturn]] void damaged(const std::string& path, const std::string& what) {
    throw WorkbookError("無法讀取活頁簿 " + path + "：檔案已損壞（" + what + "）");
}

// The compound file container: sectors chained through an allocation table.
class CompoundFile {
  public:
    // Keeps only a view of the file bytes, so the caller's buffer must outlive every call on this
    // object. The constructor reads the header, the allocation table, the directory and the mini
    // allocation table; stream() does all later reads.
    CompoundFile(std::string_view file, const std::string& path) : f_(file), path_(path) {
        // Every header field read below lies within the first 512 bytes.
        if (f_.size() < 512)
            damaged(path_, "檔頭不完整");
        const char* h = f_.data();
        // Sizes are powers of two: shift 9 gives 512-byte sectors and 12 gives 4096. Mini sectors
        // must be 64 bytes (shift 6).
        unsigned shift = u16(h + 0x1E), miniShift = u16(h + 0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            damaged(path_, "磁區大小無效");
        sector_ = std::size_t(1) << shift;
        mini_ = std::size_t(1) << miniShift;
        // Streams smaller than this many bytes are stored in the mini stream rather than in
        // regular sectors (see stream()).
        cutoff_ = u32(h + 0x38);
        // Only bounds the DIFAT walk: a chain that visits more sectors than the file can hold must
        // be looping.
        std::size_t sectors = (f_.size() + sector_ - 1) / sector_; // an upper bound
        // The allocation table's own sectors: 109 in the header, then a chain.
        std::vector<std::uint32_t> fatSectors;
        std::uint32_t nFat = u32(h + 0x2C);
        // The header holds at most 109 allocation-table sector numbers; nFat says how many of them
        // are used.
        for (unsigned i = 0; i < 109 && fatSectors.size() < nFat; ++i)
            fatSectors.push_back(u32(h + 0x4C + 4 * i));
        std::uint32_t difat = u32(h + 0x44);
        // Each DIFAT sector lists sector_/4 - 1 more table sectors and ends with the number of the
        // next DIFAT sector. With 512-byte sectors that is 127 entries per sector. A number at or
        // above 0xFFFFFFFA ends the chain.
        for (std::size_t guard = 0; fatSectors.size() < nFat && difat < 0xFFFFFFFA; ++guard) {
            if (guard > sectors)
                damaged(path_, "配置表的鏈結重複");
            const char* s = fullSector(difat);
            std::size_t per = sector_ / 4 - 1;
            for (std::size_t i = 0; i < per && fatSectors.size() < nFat; ++i)
                fatSectors.push_back(u32(s + 4 * i));
            difat = u32(s + 4 * per);
        }
        // The chain may end early, but the count the header promises must still be met.
        if (fatSectors.size() < nFat)
            damaged(path_, "配置表不完整");
        // The table is flattened so that fat_[n] is the sector after sector n. Each 512-byte
        // sector adds 128 entries.
        for (std::uint32_t fs : fatSectors) {
            const char* s = fullSector(fs);
            for (std::size_t i = 0; i < sector_ / 4; ++i)
                fat_.push_back(u32(s + 4 * i));
        }
        // SIZE_MAX sets no byte limit, so the chain ends only at an end marker. Entries are 128
        // bytes each, and at least the root entry must be present, because miniStream() reads it.
        directory_ = chain(u32(h + 0x30), SIZE_MAX);
        if (directory_.size() < 128)
            damaged(path_, "目錄不完整");
        // An end marker as the start gives an empty chain and an empty miniFat_.
        std::string miniFatBytes = chain(u32(h + 0x3C), SIZE_MAX);
        for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat_.push_back(u32(miniFatBytes.data() + i));
    }

    // The stream of that name (compared without regard to case), if any.
    std::optional<std::string> stream(std::string_view name, std::uint64_t limit) {
        // Walks the 128-byte entries in order and returns the first stream entry (type 2) whose
        // name matches. Root and storage entries are passed over.
        for (std::size_t off = 0; off + 128 <= directory_.size(); off += 128) {
            const char* e = directory_.data() + off;
            std::uint8_t type = std::uint8_t(e[0x42]);
            if (type != 2)
                continue;
            // The stored length counts bytes including the UTF-16 terminator, so "Workbook" is
            // stored as 18, and (18 - 2) / 2 = 8 characters.
            unsigned nameBytes = u16(e + 0x40);
            if (nameBytes < 2 || nameBytes > 64 || (nameBytes - 2) / 2 != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                std::uint16_t ch = u16(e + 2 * i);
                // Only ASCII characters can match; a name unit of 128 or above makes the entry
                // unequal.
                same = ch < 128 && std::tolower(ch) == std::tolower(name[i]);
            }
            if (!same)
                continue;
            // The upper 32 bits of the size are used only with 4096-byte sectors.
            std::uint64_t size = u32(e + 0x78);
            if (sector_ == 4096)
                size |= std::uint64_t(u32(e + 0x7C)) << 32;
            // The size is checked before any bytes are gathered, so an oversized stream costs no
            // memory.
            if (size > limit)
                throw WorkbookError("無法讀取活頁簿 " + path_ + "：內容超過可讀取的上限");
            std::uint32_t start = u32(e + 0x74);
            if (size < cutoff_)
                return miniStream(start, std::size_t(size));
            // Whole sectors can give more bytes than size, and the resize trims them; a chain that
            // stops short of size is damage.
            std::string data = chain(start, std::size_t(size));
            if (data.size() < size)
                damaged(path_, "資料流不完整");
            data.resize(std::size_t(size));
            return data;
        }
        return std::nullopt;
    }

  private:
    // Sector n starts at (n + 1) * sector_ because the header fills the space of one sector. With
    // 512-byte sectors, sector 0 starts at byte 512 and sector 3 at byte 2048. Only the sector's
    // start must lie inside the file.
    const char* sectorData(std::uint32_t n) const {
        std::uint64_t off = (std::uint64_t(n) + 1) * sector_;
        if (n >= 0xFFFFFFFA || off >= f_.size())
            damaged(path_, "磁區編號超出檔案");
        return f_.data() + off;
    }

    // Table sectors are read entry by entry, so the whole sector must lie inside the file, not
    // just its start.
    const char* fullSector(std::uint32_t n) const {
        const char* p = sectorData(n);
        if (std::size_t(p - f_.data()) + sector_ > f_.size())
            damaged(path_, "磁區不完整");
        return p;
    }

    // A last sector cut short by the end of the file yields only the bytes present. n must already
    // have passed sectorData(), so that off lies inside the file.
    std::size_t available(std::uint32_t n) const {
        std::uint64_t off = (std::uint64_t(n) + 1) * sector_;
        return std::size_t(std::min<std::uint64_t>(sector_, f_.size() - off));
    }

    // The bytes of a chain of sectors (at most max bytes).
    std::string chain(std::uint32_t start, std::size_t max) const {
        std::string out;
        std::size_t guard = 0;
        // Stops at an end marker or once max bytes are gathered. A valid chain cannot visit more
        // sectors than the table has entries, so the guard catches loops.
        for (std::uint32_t s = start; s < 0xFFFFFFFA && out.size() < max;) {
            if (++guard > fat_.size() + 1)
                damaged(path_, "磁區鏈結重複");
            const char* p = sectorData(s);
            out.append(p, available(s));
            // The lookup happens after the append, so a sector whose successor lies outside the
            // table is read before the error.
            if (s >= fat_.size())
                damaged(path_, "磁區鏈結超出配置表");
            s = fat_[s];
        }
        return out;
    }

    // The mini stream is the chain of the root entry, which is the first directory entry. It is
    // read once, on the first small stream, and kept in miniData_.
    std::string miniStream(std::uint32_t start, std::size_t size) {
        if (!miniData_) {
            const char* root = directory_.data();
            std::uint64_t rootSize = u32(root + 0x78);
            miniData_ = chain(u32(root + 0x74), std::size_t(rootSize));
        }
        std::string out;
        std::size_t guard = 0;
        for (std::uint32_t s = start; s < 0xFFFFFFFA && out.size() < size;) {
            if (++guard > miniFat_.size() + 1 || s >= miniFat_.size())
                damaged(path_, "小磁區鏈結無效");
            // Mini sector s starts at s * 64 within the mini stream, and each sector appended must
            // lie wholly inside it.
            std::size_t off = std::size_t(s) * mini_;
            if (off + mini_ > miniData_->size())
                damaged(path_, "小磁區超出範圍");
            out.append(miniData_->data() + off, mini_);
            s = miniFat_[s];
        }
        // A chain that ends before size bytes is damage; the excess of the last mini sector is cut
        // off.
        if (out.size() < size)
            damaged(path_, "資料流不完整");
        out.resize(size);
        return out;
    }

    std::string_view f_;
    std::string path_;
    std::size_t sector_ = 512, mini_ = 64;
    std::uint32_t cutoff_ = 4096;
    std::vector<std::uint32_t> fat_, miniFat_;
    std::string directory_;
    // Stays empty until the first small stream is asked for.
    std::optional<std::string> miniData_;
};

// One record: its type, its body without the four-byte header, and the stream offset of the
// header, which error messages use.
struct Record {
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0;
};

// Records of a BIFF stream, in order.
class Records {
  public:
    // Works on a view. The stream must outlive this object and every Record it fills, because
    // their data are views too.
    Records(std::string_view s, const std::string& path) : s_(s), path_(path) {}
    void seek(std::size_t pos) { pos_ = pos; }
    // A record is a 16-bit type and a 16-bit length, followed by that many bytes: 09 08 10 00
    // gives type 0x0809 with a 16-byte body. Fewer than four bytes left ends the iteration
    // quietly; a body that runs past the end is damage.
    bool next(Record& r) {
        if (pos_ + 4 > s_.size())
            return false;
        r.offset = pos_;
        r.type = u16(s_.data() + pos_);
        std::size_t len = u16(s_.data() + pos_ + 2);
        if (pos_ + 4 + len > s_.size())
            damaged(path_, "位移 " + std::to_string(pos_) + " 的紀錄不完整");
        r.data = s_.substr(pos_ + 4, len);
        pos_ += 4 + len;
        return true;
    }
    // Returns 0 at the end of the stream, and no record type tested against it is 0.
    std::uint16_t peekType() const { return pos_ + 4 <= s_.size() ? u16(s_.data() + pos_) : 0; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string path_;
};

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kSst = 0x00FC,
                        kBoundSheet = 0x0085, kFormat = 0x041E, kXf = 0x00E0, kDateMode = 0x0022,
                        kFilePass = 0x002F, kLabelSst = 0x00FD, kNumber = 0x0203, kRk = 0x027E,
                        kMulRk = 0x00BD, kLabel = 0x0204, kRString = 0x00D6, kBoolErr = 0x0205,
                        kFormula = 0x0006, kString = 0x0207;

// Reads across a record and the CONTINUE records after it. A string's
// characters that run into the next record resume after one byte that says
// whether they are one or two bytes wide.
class Continued {
  public:
    // The first part is a record body, and the rest are the CONTINUE bodies that follow it, in
    // order. All of them are views that must outlive the reader.
    Continued(std::vector<std::string_view> parts, const std::string& path)
        : parts_(std::move(parts)), path_(path) {}

    // Passes over used-up parts before reading, so plain fields flow across record boundaries
    // without a flag byte.
    std::uint8_t byte() {
        while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
            ++part_;
            pos_ = 0;
        }
        if (part_ >= parts_.size())
            damaged(path_, "字串超出紀錄");
        return std::uint8_t(parts_[part_][pos_++]);
    }
    std::uint16_t word() {
        std::uint16_t lo = byte();
        return std::uint16_t(lo | byte() << 8);
    }
    std::uint32_t dword() {
        std::uint32_t lo = word();
        return lo | std::uint32_t(word()) << 16;
    }
    void skip(std::uint64_t n) {
        for (; n > 0; --n)
            byte();
    }
    // cch characters; wide: two bytes each.
    std::string chars(std::size_t cch, bool wide) {
        // Units are gathered first so that surrogate pairs can be joined at the end. When a part
        // runs out mid-string, the next part's first byte sets the width of the remaining
        // characters. For example, three narrow characters with two in the first part read two
        // bytes, then the flag 01, then one two-byte unit.
        std::u16string units;
        units.reserve(cch);
        for (std::size_t i = 0; i < cch; ++i) {
            if (part_ < parts_.size() && pos_ >= parts_[part_].size() &&
                part_ + 1 < parts_.size()) {
                ++part_;
                pos_ = 0;
                wide = byte() & 1;
            }
            units.push_back(wide ? char16_t(word()) : char16_t(byte()));
        }
        return utf8(units);
    }
    // XLUnicodeRichExtendedString (the strings of the shared string table).
    std::string richString() {
        // The layout is: character count, flags, a run count if bit 0x08 is set, an extension size
        // if bit 0x04 is set, then the characters (wide if bit 0x01 is set), then four bytes per
        // run and the extension bytes.
        std::uint16_t cch = word();
        std::uint8_t flags = byte();
        std::uint16_t runs = (flags & 0x08) ? word() : 0;
        std::uint32_t ext = (flags & 0x04) ? dword() : 0;
        std::string s = chars(cch, flags & 1);
        // Skipping through byte() lets the runs and the extension cross record boundaries. The sum
        // is at most 65535 * 4 + 2^32 - 1, which fits in 64 bits.
        skip(std::uint64_t(runs) * 4 + ext); // formatting runs and phonetic guides
        return s;
    }

    // Joins surrogate pairs: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A
    // surrogate without its partner becomes U+FFFD.
    static std::string utf8(const std::u16string& u) {
        std::string out;
        out.reserve(u.size());
        for (std::size_t i = 0; i < u.size(); ++i) {
            char32_t c = u[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
                u[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            text::appendUtf8(out, c);
        }
        return out;
    }

  private:
    std::vector<std::string_view> parts_;
    std::size_t part_ = 0, pos_ = 0;
    std::string path_;
};

// Bit 1 set means the upper 30 bits are a signed integer, and the arithmetic shift keeps the sign.
// Otherwise they are the top bits of a double whose low 34 bits are zero. Bit 0 divides by 100.
// Examples: 0xA gives 2, 0xB gives 0.02, and 0x3FF00000 gives 1.0.
double rkValue(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        d = double(std::int32_t(rk) >> 2);
    } else {
        std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, 8);
    }
    return (rk & 1) ? d / 100 : d;
}

class XlsBook {
  public:
    // Owns the stream; every Record and Continued view made during read() points into it.
    XlsBook(std::string stream, const std::string& path, const ReadLimits& limits)
        : stream_(std::move(stream)), path_(path), limits_(limits), b_(limits) {}

    // Makes two passes. The globals, up to the first EOF, give the date system, formats, styles,
    // sheet names and shared strings. The reader then jumps to the chosen sheet's BOF and reads
    // its cells.
    Grid read(const std::string& sheet) {
        Records rs(stream_, path_);
        Record r;
        if (!rs.next(r) || r.type != kBof || r.data.size() < 4)
            damaged(path_, "缺少活頁簿開頭");
        if (u16(r.data.data()) != 0x0600)
            throw WorkbookError("無法讀取活頁簿 " + path_ +
                                "：不支援 Excel 5.0/95 以前的格式，請另存為較新的格式");
        // Only the first matching sheet is chosen; later sheets with the same name are only
        // listed.
        std::optional<std::uint32_t> sheetPos;
        std::vector<std::string> sheets;
        while (rs.next(r) && r.type != kEof) {
            switch (r.type) {
            case kFilePass:
                throw WorkbookError("無法讀取活頁簿 " + path_ + "：活頁簿有密碼保護");
            case kDateMode:
                need(r, 2);
                // Any value other than 1 keeps the 1900 date system.
                date1904_ = u16(r.data.data()) == 1;
                break;
            case kFormat: {
                // The body holds the format id, then the character count, flags and characters
                // starting at offset 2. A later record with the same id replaces an earlier one.
                need(r, 5);
                Continued c({r.data.substr(2)}, path_);
                std::uint16_t cch = c.word();
                bool wide = c.byte() & 1;
                formats_[u16(r.data.data())] = formatCodeKind(c.chars(cch, wide));
                break;
            }
            case kXf:
                need(r, 4);
                // XF records are kept in order, so a cell's XF index is a position in this vector.
                // Only the format id at offset 2 is kept.
                xfFormats_.push_back(u16(r.data.data() + 2));
                break;
            case kBoundSheet: {
                // The body holds the BOF offset (4 bytes), visibility, sheet type, then a one-byte
                // length, flags and the name.
                need(r, 8);
                Continued c({r.data.substr(6)}, path_);
                std::uint8_t cch = c.byte();
                bool wide = c.byte() & 1;
                std::string name = c.chars(cch, wide);
                // Charts and macro sheets are left out before listing, so they can neither be
                // chosen nor appear in NoSuchSheet.
                if (std::uint8_t(r.data[5]) != 0)
                    break; // a chart or macro sheet
                if (!sheetPos && sameSheetName(name, sheet))
                    sheetPos = u32(r.data.data());
                sheets.push_back(std::move(name));
                break;
            }
            case kSst: {
                // The table can span many CONTINUE records; all of them are gathered first so that
                // strings can cross them.
                std::vector<std::string_view> parts{r.data};
                while (rs.peekType() == kContinue && rs.next(r))
                    parts.push_back(r.data);
                readSst(parts);
                break;
            }
            default:
                break;
            }
        }
        if (!sheetPos)
            throw NoSuchSheet(path_, sheet, std::move(sheets));
        rs.seek(*sheetPos);
        // The offset from BOUNDSHEET must land on a BOF record.
        if (!rs.next(r) || r.type != kBof)
            damaged(path_, "工作表開頭的位置無效");
        readCells(rs);
        return b_.build();
    }

  private:
    // Guards the fixed offsets read from a body; the message gives the record's stream offset.
    void need(const Record& r, std::size_t n) {
        if (r.data.size() < n)
            damaged(path_, "位移 " + std::to_string(r.offset) + " 的紀錄太短");
    }

    void readSst(const std::vector<std::string_view>& parts) {
        // The record begins with two 32-bit counts, total and unique; only the unique count is
        // used.
        if (parts[0].size() < 8)
            damaged(path_, "共用字串表太短");
        Continued c(parts, path_);
        c.skip(4);
        std::uint32_t unique = c.dword();
        // The unique count sizes the reserve below, so it is bounded by maxCells first.
        if (unique > limits_.maxCells)
            damaged(path_, "共用字串數目無效");
        sst_.reserve(unique);
        // A string's position in sst_ is the index that LABELSST cells give. Each string is added
        // to the builder once, and cells share its ref.
        for (std::uint32_t i = 0; i < unique; ++i)
            sst_.push_back(b_.addText(c.richString()));
    }

    // Goes from XF index to format id, then to a FORMAT from the workbook or a built-in id. An
    // index past the XF list shows a plain number.
    NumberKind kindOf(std::uint16_t xf) const {
        if (xf >= xfFormats_.size())
            return NumberKind::Number;
        std::uint16_t id = xfFormats_[xf];
        auto it = formats_.find(id);
        return it != formats_.end() ? it->second : builtinFormatKind(id);
    }

    void number(std::uint32_t row, std::uint32_t col, std::uint16_t xf, double v) {
        b_.put(row, col, serialText(v, kindOf(xf), date1904_));
    }

    // Columns above 255 are damage; rows are not checked here.
    std::uint32_t checkedCol(const Record& r, std::uint16_t col) {
        if (col > 255)
            damaged(path_, "位移 " + std::to_string(r.offset) + " 的欄號超出範圍");
        return col;
    }

    // The inner loop under BOF consumes an embedded substream through its own EOF, so that EOF
    // does not end the sheet.
    void readCells(Records& rs) {
        Record r;
        while (rs.next(r) && r.type != kEof) {
            const char* d = r.data.data();
            switch (r.type) {
            case kBof:
                // An embedded chart or sheet: skip to its end.
                while (rs.next(r) && r.type != kEof) {
                }
                break;
            case kLabelSst: {
                need(r, 10);
                // The body holds row, column and XF index, then the 32-bit string index at offset
                // 6.
                std::uint32_t i = u32(d + 6);
                if (i >= sst_.size())
                    damaged(path_, "儲存格 " + cellName(u16(d), checkedCol(r, u16(d + 2))) +
                                       " 的共用字串索引無效");
                b_.put(u16(d), checkedCol(r, u16(d + 2)), sst_[i]);
                break;
            }
            case kNumber:
                need(r, 14);
                number(u16(d), checkedCol(r, u16(d + 2)), u16(d + 4), f64(d + 6));
                break;
            case kRk:
                need(r, 10);
                number(u16(d), checkedCol(r, u16(d + 2)), u16(d + 4), rkValue(u32(d + 6)));
                break;
            case kMulRk: {
                need(r, 6);
                // The body holds row and first column, then six bytes per cell (XF index and RK
                // value), then the last column in its final two bytes. An 18-byte body holds (18 -
                // 6) / 6 = 2 cells, so last - first + 1 must be 2.
                std::size_t n = (r.data.size() - 6) / 6;
                std::uint16_t first = u16(d + 2), last = u16(d + r.data.size() - 2);
                if ((r.data.size() - 6) % 6 != 0 || last < first ||
                    std::size_t(last - first + 1) != n)
                    damaged(path_, "位移 " + std::to_string(r.offset) + " 的紀錄長度不符");
                for (std::size_t k = 0; k < n; ++k)
                    number(u16(d), checkedCol(r, std::uint16_t(first + k)), u16(d + 4 + 6 * k),
                           rkValue(u32(d + 6 + 6 * k)));
                break;
            }
            case kLabel:
            case kRString: {
                // The text starts at offset 6 with a count, flags and characters. The formatting
                // runs of an RSTRING, which come after the text, are not read.
                need(r, 9);
                Continued c({r.data.substr(6)}, path_);
                std::uint16_t cch = c.word();
                bool wide = c.byte() & 1;
                b_.put(u16(d), checkedCol(r, u16(d + 2)), c.chars(cch, wide));
                break;
            }
            case kBoolErr:
                need(r, 8);
                // Byte 7 is 0 for a truth value, which byte 6 holds.
                if (d[7] == 0)
                    b_.put(u16(d), checkedCol(r, u16(d + 2)), d[6] ? "TRUE" : "FALSE");
                break; // error values are not copied
            case kFormula:
                need(r, 20);
                formula(rs, r);
                break;
            default:
                break;
            }
        }
    }

    // A formula cell stands for its cached result.
    void formula(Records& rs, const Record& r) {
        // The 8-byte result at offset 6 is a double unless its last two bytes are both 0xFF. In
        // that case byte 6 gives the kind of result and byte 8 holds a truth value.
        const char* d = r.data.data();
        std::uint32_t row = u16(d), col = checkedCol(r, u16(d + 2));
        if (std::uint8_t(d[12]) != 0xFF || std::uint8_t(d[13]) != 0xFF) {
            number(row, col, u16(d + 4), f64(d + 6));
            return;
        }
        switch (std::uint8_t(d[6])) {
        case 0: { // text, in the STRING record that follows
            Record s;
            // Shared, array and table formulas may come before it.
            while (rs.peekType() == 0x04BC || rs.peekType() == 0x0221 || rs.peekType() == 0x0236)
                rs.next(s);
            // A text result with no STRING record after it fails the read rather than leaving the
            // cell empty.
            if (rs.peekType() != kString || !rs.next(s) || s.data.size() < 3)
                damaged(path_, "儲存格 " + cellName(row, col) + " 的公式缺少文字結果");
            std::vector<std::string_view> parts{s.data};
            Record more;
            while (rs.peekType() == kContinue && rs.next(more))
                parts.push_back(more.data);
            Continued c(parts, path_);
            std::uint16_t cch = c.word();
            bool wide = c.byte() & 1;
            b_.put(row, col, c.chars(cch, wide));
            break;
        }
        case 1:
            b_.put(row, col, d[8] ? "TRUE" : "FALSE");
            break;
        case 2: // an error value
        case 3: // an empty text
            break;
        default:
            damaged(path_, "儲存格 " + cellName(row, col) + " 的公式結果無法辨識");
        }
    }

    std::string stream_;
    std::string path_;
    ReadLimits limits_;
    // Shared strings are added to the builder before any cells, so LABELSST cells can use their
    // refs.
    Grid::Builder b_;
    bool date1904_ = false;
    // FORMAT records by id, already reduced to the kind of value each one shows.
    std::unordered_map<std::uint16_t, NumberKind> formats_;
    std::vector<std::uint16_t> xfFormats_;
    std::vector<Grid::Builder::TextRef> sst_;
};

} // namespace

// Reads the whole file up to maxPartBytes, finds the Workbook stream and decodes it.
Grid readXls(const std::string& path, const std::string& sheet, const ReadLimits& limits) {
    std::string file = readWholeFile(path, limits.maxPartBytes);
    CompoundFile cf(file, path);
    std::optional<std::string> stream = cf.stream("Workbook", limits.maxPartBytes);
    if (!stream) {
        // A "Book" stream in place of "Workbook" marks the older format, which gets its own error.
        if (cf.stream("Book", limits.maxPartBytes))
            throw WorkbookError("無法讀取活頁簿 " + path +
                                "：不支援 Excel 5.0/95 以前的格式，請另存為較新的格式");
        throw WorkbookError("無法讀取活頁簿 " + path + "：不是試算表檔案（找不到活頁簿資料流）");
    }
    // The stream is a separate string, so the file bytes are freed before decoding. cf must not be
    // used after this, because it views the cleared buffer.
    file.clear();
    file.shrink_to_fit();
    return readBiff(std::move(*stream), path, sheet, limits);
}

Grid readBiff(std::string stream, const std::string& path, const std::string& sheet,
              const ReadLimits& limits) {
    return XlsBook(std::move(stream), path, limits).read(sheet);
}

} // namespace workbook::detail
