#include "SaveBatch.h"

#include <chrono>
#include <thread>

#include "platform/text/Text.h"

namespace exchange {

SaveBatch::SaveBatch(db::Connection& conn, std::function<void()> onCommit)
    : conn_(conn), onCommit_(std::move(onCommit)), mark_(&conn), undo_(&conn) {
    // Prepared once: a savepoint per unit costs one execute, not a prepare.
    mark_.setSql("SAVEPOINT UNIT");
    undo_.setSql("ROLLBACK TO SAVEPOINT UNIT");
}

void SaveBatch::begin() {
    if (!tx_)
        tx_.emplace(conn_);
}

void SaveBatch::commit() {
    if (!tx_)
        return;
    tx_->commit();
    tx_.reset();
    inGroup_ = 0;
    if (onCommit_)
        onCommit_();
}

std::optional<db::DatabaseError> SaveBatch::tryRun(const std::function<void()>& part) {
    begin();
    mark_.exec();
    try {
        part();
    } catch (const db::DatabaseError& e) {
        undo_.exec();
        return e;
    }
    return std::nullopt;
}

void SaveBatch::runUnprotected(const std::function<void()>& part) {
    begin();
    try {
        part();
    } catch (const db::DatabaseError&) {
        commit();
        throw;
    }
}

SaveBatch::BlockRun SaveBatch::tryBlock(const std::function<void()>& statement) {
    if (blocksRefused_)
        return BlockRun::Refused;
    begin();
    try {
        statement();
        return BlockRun::Done;
    } catch (const db::DatabaseError& e) {
        if (e.isStatementFault()) {
            blocksRefused_ = true;
            return BlockRun::Refused;
        }
        return e.isLockConflict() || e.isDuplicateKey() ? BlockRun::MetOtherSave : BlockRun::Failed;
    }
}

void SaveBatch::unitDone() {
    if (++inGroup_ >= kCommitGroup)
        commit();
}

void SaveBatch::unitsDone(std::size_t n) {
    inGroup_ += n;
    if (inGroup_ >= kCommitGroup)
        commit();
}

void SaveBatch::finish() {
    commit();
}

void pauseBeforeTry(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
}

namespace {

// Each refresh: the column it sets, the value (for every row it looks at),
// and the rows it looks at (every row when empty).
struct RefreshColumn {
    const char* column;
    const char* value;
    const char* rows;
};

RefreshColumn refreshOf(Refresh r) {
    switch (r) {
    case Refresh::CategoryNames:
        return {"pd_itemname",
                "(select FIRST 1 SKIP 0 pd_itemname from prod_item where pd_itemid = "
                "product.pd_itemid)",
                ""};
    case Refresh::SupplierNames:
        return {"supp_corp_name",
                "(select FIRST 1 corp_name from supplier where corp_id = product.supp_corp_id)",
                ""};
    case Refresh::SupplierCodes:
        return {"supp_corp_id",
                "(select FIRST 1 SKIP 0 corp_id from supplier where corp_name = "
                "product.supp_corp_name)",
                "(supp_corp_id is null or supp_corp_id = '')"};
    }
    return {};
}

// The refreshes as one UPDATE: each column set where it changes, in one pass
// over the table. The columns read are never the ones set, so the end state
// is that of the refreshes one after the other.
std::string refreshSql(std::initializer_list<Refresh> refreshes) {
    std::string set, where;
    for (Refresh r : refreshes) {
        RefreshColumn c = refreshOf(r);
        std::string changes = std::string(c.column) + " is distinct from " + c.value;
        std::string value = c.value;
        if (*c.rows) {
            changes = std::string(c.rows) + " and " + changes;
            value = std::string("case when ") + c.rows + " then " + c.value + " else " + c.column +
                    " end";
        }
        set += (set.empty() ? "" : ", ") + std::string(c.column) + " = " + value;
        where += (where.empty() ? "" : " or ") + ("(" + changes + ")");
    }
    return "update product set " + set + " where " + where;
}

} // namespace

std::string refreshProducts(db::Connection& conn, std::initializer_list<Refresh> refreshes) {
    db::Query q(&conn);
    q.setSql(refreshSql(refreshes));
    for (int attempt = 1;; ++attempt) {
        try {
            q.exec(); // a transaction of its own
            return {};
        } catch (const db::DatabaseError& e) {
            if (!e.isLockConflict())
                throw;
            if (attempt == kConflictTries)
                return "分類與廠商名稱這次沒有更新：另一位使用者正在存檔商品（" +
                       db::messageLine(e.what()) +
                       "）。已存入的商品不受影響，下一次資料回存會補上名稱。";
            pauseBeforeTry(attempt);
        }
    }
}

} // namespace exchange
