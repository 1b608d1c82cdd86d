#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workbook {

// Largest sheet a spreadsheet program makes: rows and columns (A to XFD).
inline constexpr std::uint32_t kMaxSheetRows = 1048576;
inline constexpr std::uint32_t kMaxSheetColumns = 16384;

// The longest text a spreadsheet program lets one cell hold, in characters:
// no file a spreadsheet program wrote holds a longer one.
inline constexpr std::size_t kMaxCellChars = 32767;

// What the program that takes a grid holds for each cell besides its text:
// the cell's place in the grid (12 bytes), and its value packed into a list
// row (a tag and a length, or a number's 9 bytes).
inline constexpr std::uint32_t kHeldPerCell = 24;

// What one read may take. A file beyond a limit ends with an error before
// the grid is handed over, instead of exhausting memory.
struct ReadLimits {
    // Bytes of one part: an inflated zip entry, or a plain file.
    std::uint64_t maxPartBytes = std::uint64_t(1) << 30;
    std::size_t maxCells = 20'000'000;
    // What the program that takes the grid will hold, counted as the sheet is
    // read: every cell's text as a copy of its own (a string that a thousand
    // cells share counts a thousand times), kHeldPerCell for each cell,
    // heldPerRow for each row of the used range, and the text the reader
    // stores itself. With the program's own needs this keeps it below 1 GB.
    std::uint64_t maxHeldBytes = std::uint64_t(768) << 20;
    // The consumer's cost of one row whatever its cells hold (a list row's
    // fields); 0 when it keeps the grid as it is.
    std::uint32_t heldPerRow = 0;
};

// Limits for a sheet of a layout of `columns` columns: a full sheet of them
// (the largest a spreadsheet program writes) is never refused for its cells
// or for the size of its sheet part; what its text takes in memory still
// counts against maxHeldBytes.
ReadLimits sheetLimits(std::size_t columns);

// Column letters of a 0-based column index: 0 → "A", 26 → "AA".
std::string columnName(std::uint32_t col);
// A cell as the spreadsheet names it: column letters and 1-based row, "B12".
std::string cellName(std::uint32_t row, std::uint32_t col);

// The used range of a sheet as text cells addressed by column and row, both
// from 0. Column 0 is the sheet's column A; row 0 is the first row holding a
// cell. Cells are stored sparsely (only those with text), so a far cell costs
// no more than a near one.
class Grid {
  public:
    std::size_t rowCount() const { return rows_; }
    std::size_t colCount() const { return cols_; }
    std::size_t cellCount() const { return cells_.size(); }
    std::string_view cell(std::size_t col, std::size_t row) const;
    // True when no cell of the row holds text.
    bool rowIsEmpty(std::size_t row) const {
        return row >= rows_ || rowStart_[row] == rowStart_[row + 1];
    }
    // The sheet row a grid row came from (1-based, as the spreadsheet numbers it).
    std::size_t sheetRow(std::size_t row) const { return row + firstSheetRow_ + 1; }

    // Builds a grid: cells may be put in any order; a later put of the same
    // cell wins. Text is added once and may be referenced by many cells.
    // Throws WorkbookError when a cell lies outside the sheet, holds a NUL
    // character or more than kMaxCellChars characters, or the limits are
    // exceeded; every such message names the cell.
    class Builder {
      public:
        explicit Builder(const ReadLimits& limits = {});
        struct TextRef {
            std::uint32_t offset = 0, length = 0;
            // Text beyond kMaxCellChars, not kept: refused when a cell uses it.
            bool tooLong = false;
        };
        TextRef addText(std::string_view text);
        // A text that was too long to keep (its reader stopped collecting it).
        static TextRef tooLongText() { return {0, 0, true}; }
        void put(std::uint32_t row, std::uint32_t col, TextRef text);
        void put(std::uint32_t row, std::uint32_t col, std::string_view text);

        // A sheet's shared strings read beside its cells, into a builder of
        // their own: a cell whose string is not there yet is put with its
        // index; takeSharedStrings() then moves the strings' text in, points
        // `refs` at it, and gives those cells their text (an index without a
        // string is refused, naming the cell), so that later cells are put
        // with the refs as usual.
        void putShared(std::uint32_t row, std::uint32_t col, std::uint32_t index);
        void takeSharedStrings(Builder&& strings, std::vector<TextRef>& refs);
        std::string_view text(TextRef t) const {
            return std::string_view(text_).substr(t.offset, t.length);
        }
        Grid build();

      private:
        // A cell; one put with putShared() has kShared for its length and the
        // index of its string for its offset.
        struct Entry {
            std::uint32_t row, col, offset, length;
        };
        static constexpr std::uint32_t kShared = UINT32_MAX;
        void hold(std::uint64_t bytes);
        // Counts a cell of the used range in, and checks where it is.
        void place(std::uint32_t row, std::uint32_t col);
        void checkText(std::uint32_t row, std::uint32_t col, TextRef t) const;
        ReadLimits limits_;
        std::vector<Entry> entries_;
        std::string text_;
        bool sorted_ = true;
        std::uint64_t held_ = 0;
        std::uint32_t firstRow_ = UINT32_MAX, lastRow_ = 0;
    };

    // A grid from rows of cells as given (no used-range trimming).
    static Grid fromRows(const std::vector<std::vector<std::string>>& rows);

    // The grid sent to another process: writeTo() writes it to a file
    // descriptor as it is held (a header, then its arrays); a Receiver takes
    // the bytes as they arrive straight into the arrays of the new grid and
    // checks that they hold together. Both throw WorkbookError.
    void writeTo(int fd) const;
    class Receiver {
      public:
        struct Header;
        Receiver();
        ~Receiver();
        // Where the next bytes go, and how many are still wanted there (0
        // when the grid is complete).
        std::pair<char*, std::size_t> space();
        void received(std::size_t n);
        bool complete() const;
        Grid take();

      private:
        std::unique_ptr<Header> header_;
        std::size_t headerGot_ = 0, part_ = 0, partGot_ = 0;
        std::unique_ptr<Grid> grid_;
    };

  private:
    struct Cell {
        std::uint32_t col, offset, length;
    };
    std::size_t rows_ = 0, cols_ = 0, firstSheetRow_ = 0;
    std::vector<std::uint32_t> rowStart_; // rows_ + 1 entries into cells_
    std::vector<Cell> cells_;             // by row, then column
    std::string text_;
};

} // namespace workbook
