#include "Connection.h"

#include <vector>

#include "../text/Text.h"
#include "Charsets.h"
#include "FbApi.h"
#include "Query.h"
#include "Transaction.h"

namespace db {

using namespace Firebird;
using fb::Status;

namespace {

struct Target {
    std::string database;
    bool embedded;
};

// "host:path" (also "host/port:path") is a server; a plain path, or one that
// starts with a Windows drive letter, is a file for the embedded engine.
Target targetOf(const std::string& database) {
    auto colon = database.find(':');
    bool remote = colon != std::string::npos && colon > 1 && database[0] != '/' &&
                  database[0] != '.' && database.find('\\') > colon;
    if (database.rfind("inet://", 0) == 0 || database.rfind("xnet://", 0) == 0)
        remote = true;
    return {database, !remote};
}

bool truthy(const std::string& v) {
    return text::equalsNoCase(text::trim(v), "true");
}

using Dpb = fb::Owned<IXpbBuilder, fb::Dispose>;

// Database parameter block from the parameter list.
Dpb buildDpb(Status& st, const ConnectionParams& p, bool embedded, bool create) {
    Dpb dpb(fb::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    if (auto v = p.value("user_name"))
        dpb->insertString(&st, isc_dpb_user_name, v->c_str());
    if (auto v = p.value("password"))
        dpb->insertString(&st, isc_dpb_password, v->c_str());
    if (auto v = p.value("rolename"); v && !v->empty())
        dpb->insertString(&st, isc_dpb_sql_role_name, v->c_str());
    if (auto v = p.value("servercharset"); v && !v->empty())
        dpb->insertString(&st, isc_dpb_lc_ctype, v->c_str());
    if (auto v = p.value("sqldialect"))
        dpb->insertInt(&st, isc_dpb_sql_dialect, int(text::toIntDef(text::trim(*v), 3)));
    // Without the provider list the client may quietly reach the file through
    // a local server when one holds it; an embedded target must be opened
    // embedded. The engine then runs in this process, and bulk saves of
    // 100,000 products rewrite far more pages than its default cache of 2048
    // holds (each eviction is a synchronous write): give it 128 MB.
    if (embedded)
        dpb->insertString(&st, isc_dpb_config, "Providers=Engine12\nDefaultDbCachePages=16384");
    if (create) {
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
    }
    return dpb;
}

} // namespace

struct Connection::Handles {
    fb::Owned<IAttachment, fb::Detach> attachment;
    fb::Owned<ITransaction, fb::Rollback> tx; // the explicit one
};

Connection::Connection() : handles_(std::make_unique<Handles>()) {}

Connection::~Connection() {
    close();
    for (Query* q : queries_)
        q->forgetConnection();
}

namespace {

// The transaction isolation the parameters name; throws for a value no
// driver knows, naming the file and line it came from.
enum class Level { ReadCommitted, DirtyRead, Snapshot, Serializable };
Level isolationOf(const ConnectionParams& p) {
    auto v = p.value("isolationlevel");
    if (!v)
        return Level::ReadCommitted;
    std::string iso = text::lower(text::trim(*v));
    if (iso == "readcommitted")
        return Level::ReadCommitted;
    if (iso == "dirtyread")
        return Level::DirtyRead;
    if (iso == "repeatableread" || iso == "snapshot")
        return Level::Snapshot;
    if (iso == "serializable")
        return Level::Serializable;
    throw DatabaseError(p.where("isolationlevel") + "：isolationlevel 的值 \"" + *v +
                        "\" 無法辨識（可用 ReadCommitted、RepeatableRead、Serializable）");
}

} // namespace

bool Connection::connected() const {
    return bool(handles_->attachment);
}

bool Connection::inTransaction() const {
    return bool(handles_->tx);
}

ITransaction* Connection::explicitTransaction() {
    return handles_->tx.get();
}

void Connection::open() {
    if (handles_->attachment)
        return;
    std::string database = text::trim(params_.valueOr("Database", ""));
    if (database.empty())
        throw DatabaseError(params_.where() + " 沒有指定資料庫（Database=主機:路徑 或 檔案路徑）");
    isolationOf(params_);
    Status st;
    Target t = targetOf(database);
    Dpb dpb = buildDpb(st, params_, t.embedded, false);
    fb::Owned<IProvider> provider(fb::master()->getDispatcher());
    handles_->attachment.reset(provider->attachDatabase(
        &st, t.database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    dialect_ = unsigned(text::toIntDef(text::trim(params_.valueOr("sqldialect", "3")), 3));
    charsetId_ = charset::idOf(params_.valueOr("servercharset", "NONE"));
    ++generation_;
    if (afterConnect_)
        afterConnect_();
}

void Connection::close() noexcept {
    if (!handles_->attachment)
        return;
    for (Query* q : queries_)
        q->releaseHandles();
    handles_->tx.reset();         // rolled back
    handles_->attachment.reset(); // detached
}

IAttachment* Connection::attachment() {
    open();
    return handles_->attachment.get();
}

ITransaction* Connection::begin(bool readOnly, Isolation isolation) {
    std::vector<unsigned char> tpb{
        isc_tpb_version3, static_cast<unsigned char>(readOnly ? isc_tpb_read : isc_tpb_write)};
    Level level =
        isolation == Isolation::ReadCommitted ? Level::ReadCommitted : isolationOf(params_);
    switch (level) {
    case Level::Snapshot:
        tpb.push_back(isc_tpb_concurrency);
        break;
    case Level::Serializable:
        tpb.push_back(isc_tpb_consistency);
        break;
    case Level::ReadCommitted:
    case Level::DirtyRead:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(level == Level::DirtyRead ? isc_tpb_no_rec_version : isc_tpb_rec_version);
        break;
    }
    tpb.push_back(truthy(params_.valueOr("waitonlocks", "True")) ? isc_tpb_wait : isc_tpb_nowait);
    Status st;
    ++requests_.transactions;
    return attachment()->startTransaction(&st, unsigned(tpb.size()), tpb.data());
}

ITransaction* Connection::startAuto(bool readOnly) {
    return begin(readOnly, Isolation::FromParams);
}

void Connection::endAuto(ITransaction* tx, bool commit) noexcept {
    if (!tx)
        return;
    ++requests_.transactions;
    // Owned until it ends: a commit that fails leaves it to be rolled back.
    fb::Owned<ITransaction, fb::Rollback> owned(tx);
    if (commit) {
        Status st;
        try {
            tx->commit(&st);
            owned.forget();
        } catch (const DatabaseError&) {
        }
    }
}

void Connection::startTransaction(bool readOnly, Isolation isolation) {
    if (handles_->tx)
        throw UsageError("A transaction is already open on this connection");
    handles_->tx.reset(begin(readOnly, isolation));
}

void Connection::closeCursorsOn(ITransaction* tx) {
    for (Query* q : queries_)
        q->closeIfOn(tx);
}

void Connection::commit() {
    if (!handles_->tx)
        throw UsageError("No transaction is open on this connection");
    closeCursorsOn(handles_->tx.get());
    Status st;
    ++requests_.transactions;
    if (truthy(params_.valueOr("commitretain", "False"))) {
        // Commit-retaining keeps the transaction context open after the commit.
        handles_->tx->commitRetaining(&st);
        return;
    }
    handles_->tx->commit(&st);
    handles_->tx.forget(); // the commit released it
}

void Connection::rollback() {
    if (!handles_->tx)
        return;
    closeCursorsOn(handles_->tx.get());
    fb::Owned<ITransaction, fb::Rollback> tx = std::move(handles_->tx);
    Status st;
    ++requests_.transactions;
    tx->rollback(&st); // on failure tx is released when it goes, and the error passes on
    tx.forget();
}

void Connection::runOnExplicit(const std::string& sql) {
    if (!handles_->tx)
        throw UsageError("No transaction is open on this connection");
    Status st;
    ++requests_.executes;
    handles_->attachment->execute(&st, handles_->tx.get(), 0, sql.c_str(), dialect_, nullptr,
                                  nullptr, nullptr, nullptr);
}

static std::string checkedName(const std::string& name) {
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            throw UsageError("Invalid savepoint name \"" + name + "\"");
    if (name.empty())
        throw UsageError("Invalid savepoint name \"\"");
    return name;
}

void Connection::savepoint(const std::string& name) {
    runOnExplicit("SAVEPOINT " + checkedName(name));
}

void Connection::releaseSavepoint(const std::string& name) {
    runOnExplicit("RELEASE SAVEPOINT " + checkedName(name));
}

void Connection::rollbackToSavepoint(const std::string& name) {
    runOnExplicit("ROLLBACK TO SAVEPOINT " + checkedName(name));
}

void Connection::executeDirect(const std::string& sql) {
    Transaction tx(*this);
    Status st;
    ++requests_.executes;
    handles_->attachment->execute(&st, handles_->tx.get(), 0, sql.c_str(), dialect_, nullptr,
                                  nullptr, nullptr, nullptr);
    // Many statements (DDL) fail only here; the guard then rolls back.
    tx.commit();
}

void Connection::createDatabase(const ConnectionParams& params) {
    Status st;
    Target t = targetOf(params.valueOr("Database", ""));
    Dpb dpb = buildDpb(st, params, t.embedded, true);
    fb::Owned<IProvider> provider(fb::master()->getDispatcher());
    fb::Owned<IAttachment, fb::Detach> created(provider->createDatabase(
        &st, t.database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    created->detach(&st);
    created.forget(); // the detach released it
}

} // namespace db
