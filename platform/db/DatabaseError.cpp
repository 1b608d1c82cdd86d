#include "DatabaseError.h"

#include "platform/text/Text.h"

namespace db {

std::string messageLine(const std::string& message) {
    std::string out;
    for (const auto& line : text::splitLines(message)) {
        std::string part = text::trim(!line.empty() && line[0] == '-' ? line.substr(1) : line);
        if (!part.empty())
            out += (out.empty() ? "" : "；") + part;
    }
    return out;
}

} // namespace db
