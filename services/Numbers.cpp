#include "Numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace services {

namespace {

// Beyond the 15 digits a double holds (ten integer digits and five decimals,
// say): its exact decimal expansion, rounded half away from zero at the last
// kept decimal.
double roundExpansion(double v, int decimals) {
    int length = std::snprintf(nullptr, 0, "%.*f", decimals + 60, std::fabs(v));
    std::string t(std::size_t(length) + 1, '\0');
    std::snprintf(t.data(), t.size(), "%.*f", decimals + 60, std::fabs(v));
    std::size_t cut = t.find('.') + 1 + std::size_t(decimals);
    bool up = t[cut] >= '5';
    t.resize(cut);
    if (up) {
        std::size_t i = t.size();
        while (i > 0) {
            char& d = t[--i];
            if (d == '.')
                continue;
            if (d != '9') {
                ++d;
                break;
            }
            d = '0';
            if (i == 0)
                t.insert(t.begin(), '1');
        }
    }
    return (v < 0 ? -1 : 1) * std::strtod(t.c_str(), nullptr);
}

} // namespace

// Rounds on the decimal text of the value, as the formatting of "%.nf" the
// suite was written for does: the sum is written with 15 significant digits
// (the digits a double holds), then rounded half away from zero at the last
// kept digit. Binary formatting would round 2.5 written as 2.4999999999999996
// down. From 1e10 on, where the 0.00001 added no longer reaches the digit
// after the rounding position and rounding first to 15 digits could turn a 4
// there into a 5, the exact decimal expansion is rounded the same way.
double RoundNum(double value, int decimals) {
    if (decimals < 0 || decimals > 4 || !std::isfinite(value))
        return value;
    double v = value + 0.00001;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v)); // d.dddddddddddddde±XX
    std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 14);
    int exponent = std::atoi(buf + 17);
    int keep = exponent + 1 + decimals; // digits before the rounding position
    if (exponent >= 10 || keep >= int(digits.size()))
        return roundExpansion(v, decimals);
    if (keep < 0)
        return 0;
    bool up = digits[std::size_t(keep)] >= '5';
    digits.resize(std::size_t(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && digits[std::size_t(i)] == '9'; --i)
            digits[std::size_t(i)] = '0';
        if (i >= 0) {
            ++digits[std::size_t(i)];
        } else {
            digits.insert(digits.begin(), '1');
            ++exponent;
        }
    }
    if (digits.empty())
        return 0;
    std::string text =
        std::string(v < 0 ? "-" : "") + "0." + digits + "e" + std::to_string(exponent + 1);
    return std::strtod(text.c_str(), nullptr);
}

void SplitParams(const std::string& params, std::vector<std::string>* dest) {
    if (!dest)
        return;
    dest->clear();
    std::size_t start = 0, amp;
    while ((amp = params.find('&', start)) != std::string::npos) {
        dest->push_back(params.substr(start, amp - start));
        start = amp + 1;
    }
    dest->push_back(params.substr(start));
}

const std::string& checkedIdentifier(const std::string& name) {
    bool ok = !name.empty();
    for (char c : name)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_');
    if (!ok)
        throw db::DatabaseError("不是有效的名稱: \"" + name + "\"");
    return name;
}

namespace {

// The counter's row changed under this caller (another one inserted the
// day's row first, and this transaction cannot yet see it): try again.
struct TryAgain {};

// Issues one number in the current transaction; throws on failure.
int64_t nextNumber(db::Connection& conn, db::Query& advance, db::Query& insert,
                   const std::string& day) {
    advance.setString("BILL_DATE", day);
    if (advance.execRowsAffected() > 0)
        return advance.isNull("LAST_ID") ? 1 : advance.asInteger("LAST_ID");
    // A new day: its row starts at 2, the number issued now being 1. A
    // concurrent first call that inserted the row first makes this insert
    // fail on the key; the counter is then advanced instead.
    conn.savepoint("NEWDAY");
    try {
        insert.setString("BILL_DATE", day);
        insert.setInt("LAST_ID", 2);
        insert.setString("CHG_DATE", day);
        insert.exec();
        return 1;
    } catch (const db::DatabaseError& e) {
        if (!e.isDuplicateKey()) // another caller inserted the day's row first
            throw;
        conn.rollbackToSavepoint("NEWDAY");
    }
    // No row changed means no number was issued: never taken as number 1.
    if (advance.execRowsAffected() == 0)
        throw TryAgain{};
    return advance.isNull("LAST_ID") ? 1 : advance.asInteger("LAST_ID");
}

} // namespace

std::string GetMaxBillID(db::Connection& conn, const std::string& table, const std::string& day,
                         const std::string& prefix) {
    const std::string& t = checkedIdentifier(table);
    db::Query advance(&conn), insert(&conn);
    // One statement reads and advances the counter: the row lock it takes
    // makes a second caller wait and then see the advanced value.
    advance.setSql("UPDATE " + t +
                   " SET LAST_ID = COALESCE(LAST_ID, 1) + 1 WHERE BILL_DATE = :BILL_DATE "
                   "RETURNING OLD.LAST_ID");
    insert.add("INSERT INTO " + t + "(BILL_DATE,LAST_ID,CHG_DATE) ");
    insert.add(" VALUES(:BILL_DATE,:LAST_ID,:CHG_DATE) ");
    int64_t number = 0;
    // The number's own transaction is read committed whatever isolation the
    // connection's settings give (a snapshot would not see a row that
    // another caller committed meanwhile; a serializable one would lock the
    // whole table). A caller that updated the counter and committed while
    // this one waited makes the update fail with a conflict; the attempt is
    // then made again (in a fresh transaction of its own, or as a fresh
    // statement in the caller's transaction, which sees the committed value).
    for (int attempt = 1;; ++attempt) {
        db::Transaction tx(conn, false, db::Isolation::ReadCommitted);
        try {
            number = nextNumber(conn, advance, insert, day);
            tx.commit();
            break;
        } catch (const db::DatabaseError& e) {
            tx.rollback();
            if (!e.isLockConflict() || attempt >= 1000)
                throw;
        } catch (const TryAgain&) {
            tx.rollback();
            if (attempt >= 1000)
                throw db::DatabaseError("無法取得 " + t +
                                        " 的下一個單號：計數列一直被其他程式改動");
        }
    }
    char seq[32];
    std::snprintf(seq, sizeof seq, "%.4lld", static_cast<long long>(number));
    std::string ymd =
        day.size() >= 10 ? day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2) : day;
    return prefix + ymd + seq;
}

} // namespace services
