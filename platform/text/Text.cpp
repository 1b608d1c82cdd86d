/*
 * Offers string, number, file and clock helpers for UTF-8 text. Code points are found by skipping
 * continuation bytes, so counting and cutting never split a character. Case mapping and comparison
 * change ASCII letters only, and the line helpers split at any kind of break and join with CR LF.
 * Number parsing checks the whole string's form before converting and returns the caller's default
 * for anything else, while formatGeneral picks fixed or exponent form by magnitude.
 */
#include "Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace text {

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so only ASCII blanks and
    // control characters are removed.
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return std::string(s.substr(b, e - b));
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string leftChars(std::string_view s, std::size_t n) {
    std::size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The loop stops on the lead byte of code point n+1, so a multi-byte character is
            // never cut in half; n = 0 gives an empty string.
            if (seen == n)
                break;
            ++seen;
        }
    }
    return std::string(s.substr(0, i));
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Strings of different byte lengths never match; this check also keeps the loop's indexes in
    // range for both.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            lines.emplace_back(s.substr(start, i - start));
            // CR LF counts as one break, but CR CR or LF LF gives an empty line between. Example:
            // "a\n\nb" gives "a", "", "b", and an empty input gives no lines.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < s.size())
        lines.emplace_back(s.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string r;
    for (const auto& l : lines) {
        r += l;
        // Every line, the last included, ends with CR LF, so splitLines() of the result gives the
        // same lines back.
        r += "\r\n";
    }
    return r;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

static std::string utf16ToUtf8(std::string_view b, bool bigEndian) {
    std::string out;
    auto unit = [&](std::size_t i) -> char16_t {
        auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
        return char16_t((hi << 8) | lo);
    };
    // A trailing odd byte is ignored.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.size()) {
            char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string decodeTextFile(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string(b.substr(3));
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE")
        return utf16ToUtf8(b.substr(2), false);
    if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF")
        return utf16ToUtf8(b.substr(2), true);
    return std::string(b);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // errno still holds the reason the open failed.
    if (!in)
        throw std::runtime_error("無法開啟檔案 \"" + path + "\"：" + std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    // An existing file is cut to zero length before writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("無法建立檔案 \"" + path + "\"：" + std::strerror(errno));
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("Cannot write file \"" + path + "\"");
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // Only a regular file counts; a directory at that path gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t toIntDef(std::string_view s, int64_t def) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    // An empty string or a lone sign gives the default.
    if (i == s.size())
        return def;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return def;
        int d = s[i] - '0';
        // Checked before multiplying. Example: "9223372036854775808" would pass INT64_MAX, so it
        // gives the default instead of wrapping.
        if (v > (INT64_MAX - d) / 10)
            return def;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

double toFloatDef(std::string_view s, double def) {
    std::size_t i = 0, n = s.size();
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t intDigits = digits(), fracDigits = 0;
    if (i < n && s[i] == '.') {
        ++i;
        fracDigits = digits();
    }
    // At least one digit is required on one side of the point: ".5" and "5." pass, "." does not.
    if (intDigits + fracDigits == 0)
        return def;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return def;
    }
    // Trailing characters, spaces included, give the default, so strtod never sees a form that was
    // not checked above, such as hex or "inf".
    if (i != n)
        return def;
    // A string_view need not end in a null character; strtod needs a copy that does.
    std::string copy(s);
    errno = 0;
    double v = std::strtod(copy.c_str(), nullptr);
    // Overflow to infinity gives the default, while an underflow keeps strtod's small result.
    if (errno == ERANGE && std::isinf(v))
        return def;
    return v;
}

std::string formatGeneral(double v) {
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    if (v == 0)
        return "0";
    char buf[64];
    double a = std::fabs(v);
    // Example: 1.5e20 prints as "1.50000000000000E+20", trimmed to "1.5E+20".
    if (a >= 1e15 || a < 1e-5) {
        std::snprintf(buf, sizeof buf, "%.14E", v);
        // Mantissa without trailing zeros, exponent without leading zeros.
        std::string s(buf);
        auto e = s.find('E');
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        while (!mant.empty() && mant.back() == '0')
            mant.pop_back();
        if (!mant.empty() && mant.back() == '.')
            mant.pop_back();
        char sign = exp[0];
        std::string digits = exp.substr(1);
        while (digits.size() > 1 && digits[0] == '0')
            digits.erase(0, 1);
        return mant + "E" + (sign == '-' ? "-" : "+") + digits;
    }
    // Fixed form keeps 15 significant digits for values of 1 and above. Example: 12.5 has 2
    // integer digits, so 13 decimals give "12.5000000000000", trimmed to "12.5".
    int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 0;
    int decimals = std::max(0, 15 - intDigits);
    // Correctly rounded, as printf's "%.*f" is, at a fraction of its cost
    // (a sheet's numbers all pass here).
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // If to_chars fails, the string is empty.
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A result that prints as negative zero is shown as plain 0.
    if (s == "-0")
        s = "0";
    return s;
}

std::string nowStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm instead of a shared one.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

std::string excerpt(std::string_view value, std::size_t maxChars) {
    // The byte count is never less than the code point count, so a short value needs no scan.
    if (value.size() <= maxChars)
        return std::string(value);
    std::size_t chars = codePoints(value);
    if (chars <= maxChars)
        return std::string(value);
    return leftChars(value, maxChars) + "…（共 " + grouped(chars) + " 字）";
}

std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits after it.
        // Example: 1234567 gives "1,234,567".
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace text
