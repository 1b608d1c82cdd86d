/*
 * Turns a status of the server into what the clerk and the caller see. clerkSentence tests the
 * status's error codes in a fixed order and returns the first matching sentence, or an empty one
 * when none matches. The DatabaseError constructor puts that sentence before the server's own text
 * and keeps the codes, numbers and strings, so tooLong and withSentence can work from them later.
 * messageLine flattens the server's text of several lines into one line.
 */
#include "DatabaseError.h"

#include "platform/text/Text.h"

namespace db {

// Each line loses one leading "-" and its surrounding blanks, and lines left empty are dropped, so
// "a\n-b\n\n-c" gives "a；b；c".
std::string messageLine(const std::string& message) {
    std::string out;
    for (const auto& line : text::splitLines(message)) {
        std::string part = text::trim(!line.empty() && line[0] == '-' ? line.substr(1) : line);
        if (!part.empty())
            out += (out.empty() ? "" : "；") + part;
    }
    return out;
}

namespace {

// True when any code of the status equals any wanted one; an empty status gives false.
bool has(const StatusDetail& s, std::initializer_list<long> codes) {
    for (long c : s.codes)
        for (long want : codes)
            if (c == want)
                return true;
    return false;
}

// Firebird's error codes (iberror.h), by what they mean to a clerk.
constexpr long kArithmetic = 335544321, kDeadlock = 335544336, kIoError = 335544344,
               kLockConflict = 335544345, kNotValid = 335544347, kNoDuplicate = 335544349,
               kUpdateConflict = 335544451, kLogin = 335544472, kLockTimeout = 335544510,
               kUniqueKey = 335544665, kNetwork = 335544721, kNetConnect = 335544722,
               kOpenFailed = 335544734, kFloatOverflow = 335544775, kIntegerOverflow = 335544779,
               kConcurrent = 335544878, kNotValidFor = 335544880, kStringTruncation = 335544914,
               kNumericRange = 335544916, kTruncLimits = 335545033, kSysRequest = 335544373;

// The lengths a truncation's status gives: the column's, then the text's.
std::optional<DatabaseError::TooLong> tooLongOf(const StatusDetail& s) {
    // Only a status carrying kTruncLimits with at least two numbers counts. The last two numbers
    // are taken, so numbers {…, 10, 14} give a limit of 10 and a length of 14.
    if (!has(s, {kTruncLimits}) || s.numbers.size() < 2)
        return std::nullopt;
    return DatabaseError::TooLong{s.numbers[s.numbers.size() - 2], s.numbers.back()};
}

} // namespace

// With an empty sentence, what() is the server text alone. gdsCode is the first code, or 0 when
// there is none. The detail and the server text are kept so withSentence can rebuild the error.
DatabaseError::DatabaseError(const std::string& sentence, const std::string& serverText,
                             std::string sqlState, StatusDetail detail)
    : platform::NamedError(sentence.empty() ? serverText : sentence + "\n" + serverText),
      sqlState_(std::move(sqlState)), gdsCode_(detail.codes.empty() ? 0 : detail.codes.front()),
      detail_(std::move(detail)), serverText_(serverText) {}

std::optional<DatabaseError::TooLong> DatabaseError::tooLong() const {
    return tooLongOf(detail_);
}

namespace {
std::string lengths(long limit, long length) {
    return "最多 " + std::to_string(limit) + " 字，這一筆有 " + std::to_string(length) +
           " 字。請縮短後再存。";
}
} // namespace

std::string tooLongSentence(const std::string& caption, long limit, long length) {
    return caption + " " + lengths(limit, length);
}

// The groups are tried in this order and the first match wins, so a status with both a truncation
// code and a duplicate-key code reads as a truncation.
std::string clerkSentence(const StatusDetail& s) {
    if (has(s, {kStringTruncation, kTruncLimits})) {
        if (auto t = tooLongOf(s))
            return "文字超過欄位可存的長度：" + lengths(t->limit, t->length);
        return "文字超過欄位可存的長度。請縮短後再存。";
    }
    if (has(s, {kUniqueKey, kNoDuplicate}))
        return "這個編號（或其他不可重複的值）已經存在。請改用另一個，或先查詢已建檔的資料。";
    if (has(s, {kDeadlock, kLockConflict, kUpdateConflict, kLockTimeout, kConcurrent}))
        return "另一位使用者正在修改這些商品，請稍後再試。";
    if (has(s, {kNotValid, kNotValidFor})) {
        // The first string argument, when there is one, names the column in the sentence.
        std::string column = s.strings.empty() ? std::string() : s.strings.front();
        return "必須有值的欄位" + (column.empty() ? "" : " " + column + " ") +
               "是空的（或值不被接受）。請填入後再存。";
    }
    if (has(s, {kNumericRange, kIntegerOverflow, kFloatOverflow, kArithmetic}))
        return "數值超出欄位可存的範圍。請檢查這個數字。";
    if (has(s, {kLogin}))
        return "使用者名稱或密碼不正確。請檢查 dbconfig.txt 的 user_name= 與 password=。";
    if (has(s, {kNetwork, kNetConnect}))
        return "資料庫伺服器沒有回應。請確認伺服器已啟動、網路正常，以及 dbconfig.txt 的 "
               "Database= 寫的主機。";
    if (has(s, {kOpenFailed, kIoError}))
        return "找不到資料庫，或無法開啟它。請檢查 dbconfig.txt 的 Database= 寫的路徑。";
    if (has(s, {kSysRequest})) {
        // The embedded engine as a user who may not use its lock folder or
        // the database file: the status names the path.
        std::string path;
        // Of the string arguments, the last one that begins with "/" is shown as the path.
        for (const std::string& t : s.strings)
            if (!t.empty() && t.front() == '/')
                path = "（" + t + "）";
        return "作業系統拒絕了資料庫引擎的要求" + path +
               "。請確認這個帳號可以使用資料庫檔案與資料庫引擎的資料夾，或改經由資料庫伺服器連線"
               "（dbconfig.txt 的 Database=localhost:…）。";
    }
    // No sentence, so the error shows the server's text alone.
    return {};
}

} // namespace db
