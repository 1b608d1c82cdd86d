#pragma once
// The character sets of the engine this layer knows, by the ids it reports.

#include <string>

#include "platform/text/Text.h"

namespace db::charset {

inline constexpr unsigned kNone = 0, kOctets = 1, kUnicodeFss = 3, kUtf8 = 4;

// The id of a character set named in the connection's parameters; NONE for
// one this layer does not know.
inline unsigned idOf(const std::string& name) {
    std::string n = text::upper(text::trim(name));
    if (n == "UTF8" || n == "UTF-8")
        return kUtf8;
    if (n == "UNICODE_FSS")
        return kUnicodeFss;
    if (n == "OCTETS")
        return kOctets;
    return kNone;
}

// The most bytes one character of that set takes.
inline unsigned bytesPerChar(unsigned id) {
    switch (id) {
    case kUtf8:
        return 4;
    case kUnicodeFss:
        return 3;
    default:
        return 1;
    }
}

} // namespace db::charset
