/*
 * Keeps a statement's SQL as lines, turns its ":NAME" markers into positional ones on first use,
 * prepares the parsed text lazily and runs it either as a cursor read row by row (open, fetch,
 * next) or as a single execute (run). Parsing fills params_, paramIndex_ and markers_, which map
 * each positional marker to one shared named value. prepare() checks the server's input count
 * against markers_, and the result is cached in Prepared until the parsed text or the connection
 * generation changes. Each run joins the connection's explicit transaction or starts an automatic
 * one that finish() ends, and RunGuard rolls that automatic one back when a step throws. The query
 * registers with its connection, which calls releaseHandles() or closeIfOn() on it.
 */
#include "Query.h"

#include <utility>

#include "Blob.h"
#include "Charsets.h"
#include "Connection.h"
#include "FbApi.h"
#include "Messages.h"
#include "SqlParams.h"
#include "platform/text/Text.h"

namespace db {

using namespace Firebird;
using detail::Parameter;
using fb::Status;

// Everything tied to one successful prepare, replaced as a whole. Members are destroyed in reverse
// order, so the cursor goes before the statement it came from.
struct Query::Prepared {
    fb::Owned<IStatement, fb::Free> statement;
    fb::Owned<IMessageMetadata> in, out; // the server's descriptions
    unsigned type = 0;                   // isc_info_sql_stmt_*
    // needsPrepare() compares this with conn_->generation(); any difference forces a new prepare.
    unsigned generation = 0;             // of the connection it was prepared on
    std::string sql;
    // One slot per positional marker, in the server's order; slots[i] takes the value
    // params_[markers_[i]].
    std::vector<detail::InputSlot> slots; // per marker
    detail::InputMessage input;
    // Zero-filled buffer of the output message length; each fetch or execute writes the row here
    // before readRow() converts it.
    std::vector<unsigned char> output;
    fb::Owned<IResultSet, fb::Close> cursor;
};

// Registration lets the connection reach this query when it closes or ends a transaction.
Query::Query(Connection* connection) {
    setConnection(connection);
}

// Handles are released while conn_ is still set, so the cursor and any automatic transaction end
// on the connection that owns them.
Query::~Query() {
    releaseHandles();
    if (conn_)
        conn_->unregisterQuery(this);
}

// Passing the current connection keeps the prepared statement; a different one drops it, since its
// handles belong to the old attachment.
void Query::setConnection(Connection* connection) {
    if (connection == conn_)
        return;
    // Runs before the switch, while conn_ still names the connection that owns the cursor and
    // transaction.
    releaseHandles();
    if (conn_)
        conn_->unregisterQuery(this);
    conn_ = connection;
    if (conn_)
        conn_->registerQuery(this);
}

// The prepared statement is kept: it is reused when the text comes back the
// same (a caller that clears and re-adds the same lines pays no prepare).
void Query::textChanged() {
    close();
    parsed_ = false;
}

// Requires conn_ to be set. sql_ is the parsed text, so toggling paramCheck_ on unchanged lines
// can still force a new prepare.
bool Query::needsPrepare() const {
    return !prepared_ || prepared_->generation != conn_->generation() || prepared_->sql != sql_;
}

void Query::clear() {
    lines_.clear();
    // Only clear() and setSql() turn the key look-up off; add() leaves it as it was.
    keyLookup_ = false;
    textChanged();
}

void Query::add(const std::string& line) {
    lines_.push_back(line);
    textChanged();
}

void Query::setSql(const std::string& text) {
    lines_ = text::splitLines(text);
    keyLookup_ = false;
    textChanged();
}

std::string Query::sqlText() const {
    return text::joinLines(lines_);
}

void Query::setParamCheck(bool on) {
    paramCheck_ = on;
    // Marker parsing differs with the setting, so the text has to be parsed again.
    textChanged();
}

// Parses the text on first use after a change, keeping the values of
// parameters whose names are still there.
void Query::ensureParsed() {
    if (parsed_)
        return;
    std::string text = sqlText();
    // The previous parameters are moved aside so that values already set can be copied by name
    // into the new list.
    std::vector<Parameter> old = std::move(params_);
    std::unordered_map<std::string, std::size_t> oldIndex = std::move(paramIndex_);
    params_.clear();
    paramIndex_.clear();
    markers_.clear();
    if (paramCheck_) {
        // Example: "A = :id OR B = :ID" gives the names id and ID; both map to key "ID", so
        // params_ holds one entry and markers_ is {0, 0}.
        ParsedSql p = parseParams(text);
        sql_ = std::move(p.sql);
        for (const auto& n : p.names) {
            std::string key = text::upper(n);
            // try_emplace keeps the first index for a repeated name, so every later marker with
            // that name points at the same value.
            auto [it, added] = paramIndex_.try_emplace(key, params_.size());
            if (added) {
                // A value set before the text changed carries over to the same name.
                auto o = oldIndex.find(key);
                // A new name starts unset and keeps the spelling of its first appearance.
                params_.push_back(o != oldIndex.end() ? old[o->second]
                                                      : Parameter{n, {}, false, false});
            }
            markers_.push_back(it->second);
        }
    } else {
        // Without parameter checking the text goes to the server as written, with no markers, so
        // prepare() accepts it only when the server reports no inputs.
        sql_ = std::move(text);
    }
    parsed_ = true;
}

std::size_t Query::parameterIndex(const std::string& name) {
    ensureParsed();
    // Statements that carry many rows have thousands of parameters: found by
    // their upper-cased name, not by a walk through the list.
    auto it = paramIndex_.find(text::upper(name));
    // The lookup key is upper-cased, so ":Id" and "ID" name the same parameter.
    if (it == paramIndex_.end())
        throw UsageError("Parameter '" + name + "' not found");
    return it->second;
}

bool Query::hasParameter(const std::string& name) {
    ensureParsed();
    return paramIndex_.count(text::upper(name)) > 0;
}

Parameter& Query::param(const std::string& name) {
    return params_[parameterIndex(name)];
}

void Query::setAt(std::size_t index, Value value, bool isBlob) {
    ensureParsed();
    // at() throws std::out_of_range for an index past the parsed parameters. Parsing first keeps
    // indexes valid after a change of text.
    Parameter& p = params_.at(index);
    p.value = std::move(value);
    p.isBlob = isBlob;
    p.set = true;
}

void Query::assign(const std::string& name, Value value, bool isBlob) {
    setAt(parameterIndex(name), std::move(value), isBlob);
}

void Query::setString(const std::string& name, const std::string& value) {
    assign(name, value, false);
}
void Query::setInt(const std::string& name, int64_t value) {
    assign(name, value, false);
}
void Query::setDouble(const std::string& name, double value) {
    assign(name, value, false);
}
void Query::setBlob(const std::string& name, const std::string& bytes) {
    assign(name, bytes, true);
}
void Query::setNull(const std::string& name) {
    assign(name, std::monostate{}, false);
}
void Query::setValue(const std::string& name, const Value& value) {
    assign(name, value, false);
}

// Prepares into a new object and keeps it only when everything succeeded: a
// statement that failed to prepare must not look prepared to the next run.
void Query::prepare(ITransaction* tx) {
    // The counter counts attempts, failed ones included.
    prepared_.reset();
    auto p = std::make_unique<Prepared>();
    Status st;
    ++conn_->requests().prepares;
    p->statement.reset(conn_->attachment()->prepare(&st, tx, 0, sql_.c_str(), conn_->dialect(),
                                                    IStatement::PREPARE_PREFETCH_METADATA));
    p->type = p->statement->getType(&st);
    p->in.reset(p->statement->getInputMetadata(&st));
    p->out.reset(p->statement->getOutputMetadata(&st));
    p->slots = detail::describeInput(p->in.get());
    // Values go to slots by position, so a count that differs would send values to the wrong
    // inputs.
    if (p->slots.size() != markers_.size())
        throw UsageError("The statement's parameters do not match its text");
    // fields_ lives outside Prepared; a failed check above leaves the previous description in
    // place.
    fields_ = detail::describeFields(p->out.get());
    p->output.assign(p->out->getMessageLength(&st), 0);
    p->generation = conn_->generation();
    p->sql = sql_;
    prepared_ = std::move(p);
}

bool Query::valueTooLongForItsColumn() const {
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        const detail::InputSlot& slot = prepared_->slots[i];
        // Only fixed and variable text inputs are checked; numbers and other types never cut the
        // run short.
        if (slot.type != SQL_VARYING && slot.type != SQL_TEXT)
            continue;
        if (auto* s = std::get_if<std::string>(&params_[markers_[i]].value)) {
            // Example: a 40-byte column in a 4-byte-per-character set holds 10 characters, so a
            // value of 11 code points is too long. With one byte per character, bytes are compared
            // directly.
            unsigned bpc = charset::bytesPerChar(slot.charset);
            std::size_t length = bpc > 1 ? text::codePoints(*s) : s->size();
            if (length > slot.length / bpc)
                return true;
        }
    }
    return false;
}

IMessageMetadata* Query::inputMessage(ITransaction* tx) {
    std::vector<const Parameter*> values;
    // One entry per marker, so a name used twice appears twice and points at the same Parameter.
    values.reserve(markers_.size());
    for (std::size_t m : markers_)
        values.push_back(&params_[m]);
    return prepared_->input.fill(prepared_->in.get(), prepared_->slots, values, conn_->charsetId(),
                                 conn_->attachment(), tx, conn_->requests());
}

void Query::readRow(ITransaction* tx) {
    row_.resize(fields_.size());
    // Blob ids are read through the current transaction, so rows must be converted before finish()
    // ends it.
    detail::readRow(
        prepared_->out.get(), prepared_->output.data(), row_,
        [this, tx](const ISC_QUAD& id) { return detail::readBlob(conn_->attachment(), tx, id); });
}

ITransaction* Query::runTransaction(bool readOnly) {
    ITransaction* tx = conn_->explicitTransaction();
    // Only an automatic transaction is ended by this query. readOnly has no effect on the
    // connection's explicit one.
    autoTx_ = tx == nullptr;
    return autoTx_ ? conn_->startAuto(readOnly) : tx;
}

void Query::finish(bool commit) noexcept {
    // The cursor is released before its transaction ends; the prepared statement itself is kept.
    if (prepared_)
        prepared_->cursor.reset();
    // commit has an effect only on an automatic transaction; an explicit one is left to its owner.
    if (tx_ && autoTx_)
        conn_->endAuto(tx_, commit);
    tx_ = nullptr;
    autoTx_ = false;
}

// Opens the connection for this statement. The after-connect handler may use
// this very statement object (a settings read on the module's shared query);
// its text and parameters are put back afterwards so the statement that
// caused the opening runs as it was set.
void Query::connect() {
    if (!conn_->connected()) {
        // The copies are taken before the open, and the destructor runs whether open() returns or
        // throws.
        struct Restore {
            Query& q;
            std::vector<std::string> lines = q.lines_;
            std::vector<Parameter> params = q.params_;
            bool paramCheck = q.paramCheck_, parsed = q.parsed_;
            ~Restore() {
                // The text is put back only if the handler changed it; re-parsing then rebuilds
                // params_, which is why the saved values are restored after ensureParsed().
                if (lines != q.lines_ || paramCheck != q.paramCheck_) {
                    q.close();
                    q.lines_ = std::move(lines);
                    q.paramCheck_ = paramCheck;
                    q.parsed_ = false;
                }
                if (parsed) {
                    q.ensureParsed();
                    q.params_ = std::move(params);
                }
            }
        } restore{*this};
        conn_->open();
    }
    ensureParsed();
}

// A run that fails ends its automatic transaction (rolled back), whichever
// step failed.
class Query::RunGuard {
  public:
    // Built only after tx_ is set; done() marks the point after which failures no longer need the
    // rollback.
    explicit RunGuard(Query& q) : q_(q) {}
    ~RunGuard() {
        if (!done_) {
            q_.active_ = false;
            q_.finish(false);
        }
    }
    void done() { done_ = true; }

  private:
    Query& q_;
    bool done_ = false;
};

void Query::open() {
    // Ends any previous result and its automatic transaction before a new run.
    close();
    if (!conn_)
        throw UsageError("The statement has no connection");
    connect();
    // Read-only first: a plain read never needs a writable transaction.
    tx_ = runTransaction(true);
    RunGuard guard(*this);
    if (needsPrepare())
        prepare(tx_);
    // A non-SELECT opened as a cursor (such as a procedure returning rows) may write, so the
    // read-only transaction, used only for preparing, is committed and a writable one started.
    if (autoTx_ && prepared_->type != isc_info_sql_stmt_select) {
        conn_->endAuto(tx_, true);
        tx_ = conn_->startAuto(false);
    }
    // The short cut gives an empty, finished result: active, at end, and any automatic transaction
    // committed.
    if (keyLookup_ && valueTooLongForItsColumn()) {
        row_.clear();
        active_ = true;
        eof_ = true;
        guard.done();
        finish(true);
        return;
    }
    IMessageMetadata* in = inputMessage(tx_);
    Status st;
    ++conn_->requests().executes;
    prepared_->cursor.reset(prepared_->statement->openCursor(
        &st, tx_, in, in ? prepared_->input.data() : nullptr, prepared_->out.get(), 0));
    active_ = true;
    // fetch() has its own guard, so this one is released first.
    guard.done();
    fetch();
}

void Query::fetch() {
    RunGuard guard(*this);
    Status st;
    // Any other result of fetchNext is taken as end of data.
    int r = prepared_->cursor->fetchNext(&st, prepared_->output.data());
    if (r == IStatus::RESULT_OK) {
        ++conn_->requests().rowsFetched;
        readRow(tx_);
    }
    guard.done();
    // Set only after a fetch that did not throw; at the end, the cursor and any automatic
    // transaction are finished at once.
    eof_ = r != IStatus::RESULT_OK;
    if (eof_)
        finish(true);
}

void Query::next() {
    // A no-op when nothing is open or the last row was already read.
    if (!active_ || eof_)
        return;
    fetch();
}

void Query::exec() {
    run(false);
}

bool Query::isSelect() {
    // Any open result is ended first. The statement is only prepared, never executed, under a
    // transaction that is ended straight away.
    close();
    if (!conn_)
        throw UsageError("The statement has no connection");
    connect();
    if (needsPrepare()) {
        tx_ = runTransaction(true);
        RunGuard guard(*this);
        prepare(tx_);
        guard.done();
        finish(true);
    }
    return prepared_->type == isc_info_sql_stmt_select;
}

int64_t Query::execRowsAffected() {
    return run(true);
}

int64_t Query::run(bool count) {
    close();
    if (!conn_)
        throw UsageError("The statement has no connection");
    connect();
    // A writable transaction from the start, since an executed statement is expected to change
    // data.
    tx_ = runTransaction(false);
    RunGuard guard(*this);
    if (needsPrepare())
        prepare(tx_);
    IMessageMetadata* in = inputMessage(tx_);
    Status st;
    // The output buffer is passed only when the statement returns values, as with RETURNING or
    // EXECUTE PROCEDURE.
    bool hasOutput = !fields_.empty();
    ++conn_->requests().executes;
    prepared_->statement->execute(&st, tx_, in, in ? prepared_->input.data() : nullptr,
                                  hasOutput ? prepared_->out.get() : nullptr,
                                  hasOutput ? prepared_->output.data() : nullptr);
    if (hasOutput)
        readRow(tx_);
    int64_t affected = count ? int64_t(prepared_->statement->getAffectedRecords(&st)) : 0;
    if (autoTx_) {
        // Committed here, where a failure is the statement's (a deferred
        // constraint); the guard then rolls the transaction back.
        ++conn_->requests().transactions;
        tx_->commit(&st);
        tx_ = nullptr;
        autoTx_ = false;
    }
    guard.done();
    // Clears an explicit transaction too, so closeIfOn() does not match a finished run.
    tx_ = nullptr;
    return affected;
}

void Query::close() noexcept {
    // Committing is used here because what this path ends is a read, or nothing at all.
    finish(true);
    active_ = false;
    eof_ = true;
}

int Query::fieldIndex(const std::string& name) const {
    // A linear search; with duplicate column names the first one wins.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (text::equalsNoCase(fields_[i].name, name))
            return int(i);
    return -1;
}

const Value& Query::value(std::size_t index) const {
    static const Value null;
    // An index past the current row, as after an empty key look-up, gives a shared null value
    // instead of throwing.
    return index < row_.size() ? row_[index] : null;
}

const Value& Query::value(const std::string& name) const {
    int i = fieldIndex(name);
    if (i < 0)
        throw DatabaseError("找不到欄位 '" + name + "'");
    return value(std::size_t(i));
}

void Query::releaseHandles() noexcept {
    close();
    // Dropping the prepared statement makes the next run prepare again.
    prepared_.reset();
}

void Query::closeIfOn(ITransaction* tx) noexcept {
    // Only a result running on that transaction is closed; others stay open.
    if (tx_ == tx)
        close();
}

} // namespace db
