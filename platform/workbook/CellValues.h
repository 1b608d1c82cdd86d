#pragma once
// Cell values as the readers of every format turn them into text: numbers in
// the general form, dates as "yyyy/mm/dd" (with " hh:nn:ss" when they carry a
// time), cell addresses, and the escapes of Office Open XML text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Grid.h"

namespace workbook::detail {

// A cell's text as a reader collects it from the pieces the parser hands
// over. Past maxBytes (what kMaxCellChars characters can take as the file
// spells them) it keeps nothing more and only remembers that the text was too
// long: a text of gigabytes never fills memory, and the cell that uses it is
// refused by name (Grid::Builder::tooLongText()).
class CellText {
  public:
    explicit CellText(std::size_t maxBytes) : max_(maxBytes) {}
    void append(std::string_view s) {
        if (tooLong_)
            return;
        if (s.size() > max_ - text_.size())
            markTooLong();
        else
            text_.append(s);
    }
    void appendRepeated(char c, std::uint64_t n) {
        if (tooLong_)
            return;
        if (n > max_ - text_.size())
            markTooLong();
        else
            text_.append(std::size_t(n), c);
    }
    void clear() {
        text_.clear();
        tooLong_ = false;
    }
    bool tooLong() const { return tooLong_; }
    const std::string& str() const { return text_; }

  private:
    void markTooLong() {
        tooLong_ = true;
        text_ = std::string();
    }
    std::size_t max_;
    std::string text_;
    bool tooLong_ = false;
};

// Bytes a cell's text may take as the XML parser hands it over (UTF-8), and
// as Office Open XML spells it (each character possibly an "_xHHHH_" escape,
// two of them for a character beyond the basic plane).
inline constexpr std::size_t kMaxCellUtf8Bytes = kMaxCellChars * 4;
inline constexpr std::size_t kMaxCellOoxmlBytes = kMaxCellChars * 14;

// "B12" (also "$B$12") into 0-based row and column; false when it is not an
// address or lies outside the largest sheet.
bool parseCellRef(std::string_view ref, std::uint32_t& row, std::uint32_t& col);

// A number as written in a file ("12.5", "-1E-3"); nothing when it is not one.
std::optional<double> parseNumber(std::string_view s);

// What a number format shows: a number, a date (with or without a time) or a
// time of day alone.
enum class NumberKind { Number, Date, Time };
NumberKind builtinFormatKind(int id);
NumberKind formatCodeKind(std::string_view code);

// A date serial number as text; date1904 selects the 1904 date system.
// Time kinds give "hh:nn:ss" for serials below one day. A serial outside the
// range of dates gives the number's general form.
std::string serialText(double serial, NumberKind kind, bool date1904);

// An ISO 8601 date or date and time ("2024-01-02", "2024-01-02T10:30:00.000")
// as text; nothing when it is not one.
std::optional<std::string> isoDateText(std::string_view iso);

// Office Open XML text with its "_xHHHH_" escapes decoded ("_x000D_" is a
// carriage return, "_x005F_" an underscore).
std::string decodeOoxmlEscapes(std::string_view s);
// The reverse for text that would read as such an escape: its underscore is
// written "_x005F_", so that "_x000D_" typed by a user comes back as typed.
std::string escapeOoxmlLookalikes(std::string_view s);

} // namespace workbook::detail
