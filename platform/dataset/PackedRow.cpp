/*
 * Encodes and decodes PackedRow's bytes. The constructor writes each value as a tag byte plus
 * payload. Every reader walks the string from the start with skip, so reaching field n costs a
 * pass over the n fields before it. Numbers are copied as raw bytes, so the packed form follows
 * the machine's byte order.
 */
#include "PackedRow.h"

#include <cstdint>
#include <cstring>

namespace dataset {

namespace {

// A tag byte precedes each value; Null, and any tag not listed, has no payload.
enum Tag : char { Null, Text, Integer, Double };

// Writes n as 7-bit groups, lowest first, with the high bit set on every byte but the last: 300
// becomes 0xAC then 0x02.
void putLength(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += char(0x80 | (n & 0x7F));
        n >>= 7;
    }
    out += char(n);
}

// Reads back what putLength wrote and leaves `at` just past it; a byte without the high bit ends
// the number.
std::size_t getLength(const std::string& in, std::size_t& at) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        auto b = static_cast<unsigned char>(in[at++]);
        n |= std::size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n;
    }
}

template <class T> void putNumber(std::string& out, T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.append(b, sizeof v);
}

template <class T> T getNumber(const std::string& in, std::size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof v);
    return v;
}

} // namespace

PackedRow::PackedRow(const std::vector<db::Value>& values) {
    std::size_t size = 0;
    for (const db::Value& v : values)
        size +=
            1 + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v).size() + 3 : 8);
    bytes_.reserve(size);
    for (const db::Value& v : values) {
        if (auto* s = std::get_if<std::string>(&v)) {
            bytes_ += Text;
            putLength(bytes_, s->size());
            bytes_ += *s;
        } else if (auto* i = std::get_if<int64_t>(&v)) {
            bytes_ += Integer;
            putNumber(bytes_, *i);
        } else if (auto* d = std::get_if<double>(&v)) {
            bytes_ += Double;
            putNumber(bytes_, *d);
        } else {
            bytes_ += Null;
        }
    }
    // Drops spare capacity, since a list holds many rows and the estimate may exceed what was
    // written.
    bytes_.shrink_to_fit();
}

std::size_t PackedRow::skip(std::size_t at) const {
    switch (bytes_[at++]) {
    case Text:
        return at + getLength(bytes_, at);
    case Integer:
    case Double:
        return at + 8;
    default:
        return at;
    }
}

std::size_t PackedRow::find(std::size_t field) const {
    std::size_t at = 0;
    // Stops at the string's end, so a field past the last yields bytes_.size().
    for (std::size_t f = 0; f < field && at < bytes_.size(); ++f)
        at = skip(at);
    return at;
}

db::Value PackedRow::operator[](std::size_t field) const {
    std::size_t at = find(field);
    if (at >= bytes_.size())
        return {};
    switch (bytes_[at++]) {
    case Text: {
        std::size_t n = getLength(bytes_, at);
        return bytes_.substr(at, n);
    }
    case Integer:
        return getNumber<int64_t>(bytes_, at);
    case Double:
        return getNumber<double>(bytes_, at);
    default:
        return {};
    }
}

std::string_view PackedRow::textAt(std::size_t field) const {
    std::size_t at = find(field);
    // A missing, null or numeric field gives an empty view; the view points into bytes_ and lasts
    // while this row is unchanged.
    if (at >= bytes_.size() || bytes_[at] != Text)
        return {};
    ++at;
    std::size_t n = getLength(bytes_, at);
    return std::string_view(bytes_).substr(at, n);
}

std::size_t PackedRow::size() const {
    std::size_t n = 0;
    for (std::size_t at = 0; at < bytes_.size(); at = skip(at))
        ++n;
    return n;
}

std::vector<db::Value> PackedRow::values() const {
    std::vector<db::Value> out;
    // Decodes in one pass; calling operator[] per field would rescan from the start each time.
    for (std::size_t at = 0; at < bytes_.size();) {
        char tag = bytes_[at++];
        switch (tag) {
        case Text: {
            std::size_t n = getLength(bytes_, at);
            out.emplace_back(bytes_.substr(at, n));
            at += n;
            break;
        }
        case Integer:
            out.emplace_back(getNumber<int64_t>(bytes_, at));
            at += 8;
            break;
        case Double:
            out.emplace_back(getNumber<double>(bytes_, at));
            at += 8;
            break;
        default:
            out.emplace_back();
            break;
        }
    }
    return out;
}

} // namespace dataset
