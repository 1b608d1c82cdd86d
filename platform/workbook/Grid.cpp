/*
 * Builds, stores and ships the used cells of a sheet. Grid::Builder takes cells in any order with
 * their text appended to one buffer, charges cells, rows and bytes against ReadLimits, and
 * resolves shared-string cells once takeSharedStrings() supplies their texts. build() sorts, keeps
 * the last put of each cell and packs them into per-row slices of cells_, all text living in
 * text_. writeTo() sends that layout through a file descriptor and Receiver rebuilds and checks it
 * from bytes read in pieces.
 */
#include "Grid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "WorkbookError.h"
#include "platform/text/Text.h"

namespace workbook {

// Bijective base 26 with A as 1: col 27 becomes c 28, giving 'B', then c 1 giving 'A', reversed to
// "AB"; the 64-bit c keeps col + 1 from overflowing.
std::string columnName(std::uint32_t col) {
    std::string name;
    for (std::uint64_t c = std::uint64_t(col) + 1; c > 0; c = (c - 1) / 26)
        name += char('A' + (c - 1) % 26);
    return std::string(name.rbegin(), name.rend());
}

std::string cellName(std::uint32_t row, std::uint32_t col) {
    return columnName(col) + std::to_string(std::uint64_t(row) + 1);
}

// row counts from the grid's first used row, not the sheet's first row. A row's cells are the
// slice rowStart_[row] to rowStart_[row + 1] of cells_, sorted by column, so a binary search finds
// col; a missing cell gives an empty view.
std::string_view Grid::cell(std::size_t col, std::size_t row) const {
    if (row >= rows_ || col >= cols_)
        return {};
    auto first = cells_.begin() + rowStart_[row], last = cells_.begin() + rowStart_[row + 1];
    auto it = std::lower_bound(first, last, col,
                               [](const Cell& c, std::size_t value) { return c.col < value; });
    if (it == last || it->col != col)
        return {};
    return std::string_view(text_).substr(it->offset, it->length);
}

// Raises maxCells and maxPartBytes to what a full-height sheet of the given width needs and never
// lowers the defaults; zero columns count as one.
ReadLimits sheetLimits(std::size_t columns) {
    // A cell of a sheet part takes about 40 bytes ("<c r=\"AH1048576\" t=\"s\">
    // <v>1048575</v></c>"); a row's element a few more.
    constexpr std::uint64_t kPartBytesPerCell = 64;
    ReadLimits l;
    std::uint64_t cells = std::uint64_t(kMaxSheetRows) * std::max<std::size_t>(columns, 1);
    l.maxCells = std::max<std::size_t>(l.maxCells, cells);
    l.maxPartBytes = std::max(l.maxPartBytes, cells * kPartBytesPerCell);
    return l;
}

Grid::Builder::Builder(const ReadLimits& limits) : limits_(limits) {}

void Grid::Builder::hold(std::uint64_t bytes) {
    held_ += bytes;
    if (held_ > limits_.maxHeldBytes)
        throw WorkbookError("活頁簿的內容展開後超過可讀取的上限（" +
                            text::grouped(limits_.maxHeldBytes >> 20) + " MB）");
}

// Code points are counted only when the byte count is over the limit. A too-long text is not
// stored; its ref carries tooLong so that the error can name the cell it is put in.
Grid::Builder::TextRef Grid::Builder::addText(std::string_view text) {
    // A text of no more bytes than the limit has characters cannot hold more.
    if (text.size() > kMaxCellChars && text::codePoints(text) > kMaxCellChars)
        return tooLongText();
    hold(text.size());
    TextRef ref{std::uint32_t(text_.size()), std::uint32_t(text.size())};
    text_.append(text);
    return ref;
}

void Grid::Builder::checkText(std::uint32_t row, std::uint32_t col, TextRef t) const {
    if (t.tooLong)
        throw WorkbookError("儲存格 " + cellName(row, col) + " 的文字超過 " +
                            text::grouped(kMaxCellChars) + " 字（試算表一格的上限）");
    if (std::memchr(text_.data() + t.offset, 0, t.length))
        throw WorkbookError("儲存格 " + cellName(row, col) + " 含有 NUL 字元");
}

// Each placed cell costs kHeldPerCell, and each row by which the first-to-last used range widens
// costs heldPerRow. Example: a first cell in row 5 widens the range to one row; a later one in row
// 2 widens it to four rows and pays for three.
void Grid::Builder::place(std::uint32_t row, std::uint32_t col) {
    if (row >= kMaxSheetRows || col >= kMaxSheetColumns)
        throw WorkbookError("儲存格 " + cellName(row, col) + " 超出工作表的範圍");
    if (entries_.size() >= limits_.maxCells)
        throw WorkbookError("活頁簿的儲存格超過可讀取的上限（" + text::grouped(limits_.maxCells) +
                            " 格）");
    // The rows of the used range cost the consumer whatever they hold.
    std::uint64_t rowsBefore = firstRow_ == UINT32_MAX ? 0 : lastRow_ - firstRow_ + 1;
    firstRow_ = std::min(firstRow_, row);
    lastRow_ = std::max(lastRow_, row);
    hold(kHeldPerCell +
         (std::uint64_t(lastRow_ - firstRow_ + 1) - rowsBefore) * limits_.heldPerRow);
    // sorted_ stays true only while each cell comes strictly after the last in row-then-column
    // order; a repeated cell clears it too, so build() collapses the repeats.
    if (!entries_.empty()) {
        const Entry& last = entries_.back();
        if (row < last.row || (row == last.row && col <= last.col))
            sorted_ = false;
    }
}

// checkText runs first so that a too-long empty ref still throws; stored bytes are held again
// here, once for each cell that uses them.
void Grid::Builder::put(std::uint32_t row, std::uint32_t col, TextRef t) {
    checkText(row, col, t);
    if (t.length == 0)
        return;
    place(row, col);
    hold(t.length);
    entries_.push_back({row, col, t.offset, t.length});
}

// Until takeSharedStrings(), the length holds kShared and the offset the string's index.
void Grid::Builder::putShared(std::uint32_t row, std::uint32_t col, std::uint32_t index) {
    place(row, col);
    entries_.push_back({row, col, index, kShared});
}

// strings holds the shared texts and refs point into it. Its text is appended after this builder's
// own, every ref is shifted by the old size (changing the caller's vector) and strings is reset.
// Waiting cells are then checked and charged per use; cells whose string is empty are dropped and
// the rest keep their order, so sorted_ still holds.
void Grid::Builder::takeSharedStrings(Builder&& strings, std::vector<TextRef>& refs) {
    std::uint32_t shift = std::uint32_t(text_.size());
    if (strings.text_.size() > UINT32_MAX - text_.size())
        throw WorkbookError("活頁簿的內容展開後超過可讀取的上限（" +
                            text::grouped(limits_.maxHeldBytes >> 20) + " MB）");
    hold(strings.text_.size());
    text_.append(strings.text_);
    strings = Builder();
    for (TextRef& r : refs)
        if (!r.tooLong)
            r.offset += shift;
    // The cells that waited for their strings, in the order they were put.
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry e = entries_[i];
        if (e.length == kShared) {
            if (e.offset >= refs.size())
                throw WorkbookError("儲存格 " + cellName(e.row, e.col) + " 的共用字串索引無效：" +
                                    std::to_string(e.offset));
            TextRef t = refs[e.offset];
            checkText(e.row, e.col, t);
            hold(t.length);
            e.offset = t.offset;
            e.length = t.length;
        }
        if (e.length > 0)
            entries_[out++] = e;
    }
    entries_.resize(out);
}

void Grid::Builder::put(std::uint32_t row, std::uint32_t col, std::string_view text) {
    if (!text.empty())
        put(row, col, addText(text));
}

// A cell still waiting for a shared string fails the whole build, so takeSharedStrings() must come
// first whenever putShared() was used.
Grid Grid::Builder::build() {
    for (const Entry& e : entries_)
        if (e.length == kShared)
            throw WorkbookError("儲存格 " + cellName(e.row, e.col) + " 的共用字串索引無效：" +
                                std::to_string(e.offset));
    Grid g;
    if (!sorted_) {
        // Stable, so that of two puts of one cell the later stays last.
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        std::size_t out = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            // After the stable sort repeats of a cell sit together in put order, each overwriting
            // the one before, so the last put wins.
            if (out > 0 && entries_[out - 1].row == entries_[i].row &&
                entries_[out - 1].col == entries_[i].col)
                entries_[out - 1] = entries_[i];
            else
                entries_[out++] = entries_[i];
        }
        entries_.resize(out);
    }
    g.text_ = std::move(text_);
    if (entries_.empty())
        return g;
    // Rows start at the first used row r0, kept in firstSheetRow_, while columns always start at
    // 0, so cols_ is the largest column plus one.
    std::uint32_t r0 = entries_.front().row, r1 = entries_.back().row, c1 = 0;
    for (const Entry& e : entries_)
        c1 = std::max(c1, e.col);
    g.firstSheetRow_ = r0;
    g.rows_ = std::size_t(r1 - r0) + 1;
    g.cols_ = std::size_t(c1) + 1;
    g.rowStart_.assign(g.rows_ + 1, 0);
    g.cells_.reserve(entries_.size());
    std::size_t next = 0;
    for (const Entry& e : entries_) {
        std::size_t r = e.row - r0;
        // Fills the start of every row up to this one, empty rows included. Example: cells in
        // sheet rows 3 and 5 give r0 3, rows_ 3 and rowStart_ {0, 1, 1, 2}, relative row 1 being
        // empty.
        while (next <= r)
            g.rowStart_[next++] = std::uint32_t(g.cells_.size());
        g.cells_.push_back({e.col, e.offset, e.length});
    }
    while (next <= g.rows_)
        g.rowStart_[next++] = std::uint32_t(g.cells_.size());
    entries_.clear();
    entries_.shrink_to_fit();
    return g;
}

// Each inner vector is one row from row 0 on; empty strings make no cell, yet cols_ is the longest
// row's length, and firstSheetRow_ is not set here.
Grid Grid::fromRows(const std::vector<std::vector<std::string>>& rows) {
    Grid g;
    g.rows_ = rows.size();
    g.rowStart_.push_back(0);
    for (const auto& r : rows) {
        g.cols_ = std::max(g.cols_, r.size());
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (r[c].empty())
                continue;
            g.cells_.push_back(
                {std::uint32_t(c), std::uint32_t(g.text_.size()), std::uint32_t(r[c].size())});
            g.text_ += r[c];
        }
        g.rowStart_.push_back(std::uint32_t(g.cells_.size()));
    }
    return g;
}

namespace {

constexpr char kMagic[8] = {'T', 'V', 'G', 'R', 'I', 'D', '2', 0};

// write() may take fewer bytes than asked: the loop sends the rest, retries after EINTR and throws
// on any other error or a zero-byte write.
void writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw WorkbookError(std::string("無法傳回讀取結果：") + std::strerror(errno));
        p += w;
        n -= std::size_t(w);
    }
}

} // namespace

struct Grid::Receiver::Header {
    char magic[8];
    std::uint64_t rows, cols, firstSheetRow, cells, textBytes;
};

// Header, rowStart_, cells_ as raw Cell records, then text_: the order Receiver::space() hands out
// space for.
void Grid::writeTo(int fd) const {
    Receiver::Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.rows = rows_;
    h.cols = cols_;
    h.firstSheetRow = firstSheetRow_;
    h.cells = cells_.size();
    h.textBytes = text_.size();
    writeAll(fd, &h, sizeof h);
    writeAll(fd, rowStart_.data(), rowStart_.size() * sizeof(std::uint32_t));
    writeAll(fd, cells_.data(), cells_.size() * sizeof(Cell));
    writeAll(fd, text_.data(), text_.size());
}

Grid::Receiver::Receiver() : header_(std::make_unique<Header>()), grid_(std::make_unique<Grid>()) {}
Grid::Receiver::~Receiver() = default;

namespace {

WorkbookError broken() {
    return WorkbookError("活頁簿讀取程式傳回的資料不完整");
}

} // namespace

// Returns where the next bytes go and how many are still wanted: the rest of the header, then
// rowStart_, cells_ and text_ in turn, skipping finished or empty parts, and {nullptr, 0} once all
// has come. The caller reads into it and reports the count with received().
std::pair<char*, std::size_t> Grid::Receiver::space() {
    if (headerGot_ < sizeof(Header))
        return {reinterpret_cast<char*>(header_.get()) + headerGot_, sizeof(Header) - headerGot_};
    Grid& g = *grid_;
    for (; part_ < 3; ++part_, partGot_ = 0) {
        char* base = part_ == 0   ? reinterpret_cast<char*>(g.rowStart_.data())
                     : part_ == 1 ? reinterpret_cast<char*>(g.cells_.data())
                                  : g.text_.data();
        std::size_t size = part_ == 0   ? g.rowStart_.size() * sizeof(std::uint32_t)
                           : part_ == 1 ? g.cells_.size() * sizeof(Cell)
                                        : g.text_.size();
        if (partGot_ < size)
            return {base + partGot_, size - partGot_};
    }
    return {nullptr, 0};
}

// space() offers only the header's missing bytes until it is whole, so n never spills into the
// arrays. The finished header is held to the tag and to fixed caps before any array is sized from
// it.
void Grid::Receiver::received(std::size_t n) {
    if (headerGot_ < sizeof(Header)) {
        headerGot_ += n;
        if (headerGot_ < sizeof(Header))
            return;
        const Header& h = *header_;
        if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.rows > kMaxSheetRows ||
            h.cols > kMaxSheetColumns || h.cells > std::uint64_t(kMaxSheetRows) * 64 ||
            h.textBytes > (std::uint64_t(1) << 34))
            throw broken();
        Grid& g = *grid_;
        g.rows_ = h.rows;
        g.cols_ = h.cols;
        g.firstSheetRow_ = h.firstSheetRow;
        g.rowStart_.resize(h.rows ? h.rows + 1 : 0);
        g.cells_.resize(h.cells);
        g.text_.resize(h.textBytes);
        return;
    }
    partGot_ += n;
}

bool Grid::Receiver::complete() const {
    // space() advances part_ past finished parts, hence the const_cast; that cursor is all it
    // changes.
    return headerGot_ == sizeof(Header) && const_cast<Receiver*>(this)->space().second == 0;
}

// Checks the indices so that cell() cannot read outside the grid: offsets start at 0, never
// decrease and end at the cell count, and each cell's column and text range lie inside it.
Grid Grid::Receiver::take() {
    if (!complete())
        throw broken();
    Grid& g = *grid_;
    // Every index must stay inside what was sent.
    if (g.rows_ && g.rowStart_[0] != 0)
        throw broken();
    for (std::size_t r = 0; r < g.rows_; ++r)
        if (g.rowStart_[r] > g.rowStart_[r + 1] || g.rowStart_[r + 1] > g.cells_.size())
            throw broken();
    if (g.rows_ && g.rowStart_[g.rows_] != g.cells_.size())
        throw broken();
    for (const Cell& c : g.cells_)
        if (c.col >= g.cols_ || std::uint64_t(c.offset) + c.length > g.text_.size())
            throw broken();
    return std::move(g);
}

} // namespace workbook
