#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace dataset {

// A row of values packed into one string: for each value a tag byte, then
// a text's length (7 bits a byte) and bytes, or a number's 8 bytes. A
// product row of a list takes a few hundred bytes this way, where a vector
// of values takes 40 bytes a field before its text: a sheet of a million
// rows fits in memory.
class PackedRow {
  public:
    PackedRow() = default;
    explicit PackedRow(const std::vector<db::Value>& values);

    // The value of a field (null past the last).
    db::Value operator[](std::size_t field) const;
    // The text of a text field without a copy; empty for any other.
    std::string_view textAt(std::size_t field) const;
    std::vector<db::Value> values() const;
    std::size_t size() const;
    // Equal values (0.0 and -0.0 alike, as values compare).
    bool operator==(const PackedRow& other) const { return values() == other.values(); }

  private:
    // Where the field's tag is (the string's end past the last).
    std::size_t find(std::size_t field) const;
    // Where the field after the one at `at` starts.
    std::size_t skip(std::size_t at) const;
    std::string bytes_;
};

} // namespace dataset
