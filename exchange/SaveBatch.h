#pragma once
// Shared pieces of the two saves.

#include <functional>
#include <optional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace exchange {

// Products committed together by the saves.
inline constexpr std::size_t kCommitGroup = 2000;

// Runs the units of a save (one product each) in transactions of
// kCommitGroup units. A unit's protected part runs under a savepoint, so a
// part that fails leaves nothing behind; a unit is counted whole with
// unitDone(), which commits the group when it is full. A commit calls
// onCommit (for counting what has been committed). Only errors of the
// database are taken for failures of a unit; anything else passes through.
class SaveBatch {
  public:
    explicit SaveBatch(db::Connection& conn, std::function<void()> onCommit = {});
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;

    // The protected part of a unit: its error is returned (nothing when it
    // succeeded) and the save goes on.
    std::optional<db::DatabaseError> tryRun(const std::function<void()>& part);
    // A part outside the savepoint (one statement, whole or absent by itself):
    // on failure what ran before it is committed and its error thrown.
    void runUnprotected(const std::function<void()>& part);
    // A statement that carries many units (a block), and how it went. When
    // it failed, nothing of it stays.
    enum class BlockRun {
        Done,
        Failed,       // a unit of it failed
        MetOtherSave, // it met another save's work (a lock, a key just taken)
        Refused,      // the database refused its text (its tables differ from what the
                      // block names, as before the upgrade): the rest of the save goes
                      // unit by unit without trying again
    };
    BlockRun tryBlock(const std::function<void()>& statement);
    // The current unit is whole.
    void unitDone();
    // So many units are whole (a block of them).
    void unitsDone(std::size_t n);
    // Commits the units that are whole so far, releasing what they hold (so
    // that a save that waits for them can go on).
    void commitPending() { commit(); }
    // Commits what is pending and ends the batch. An uncommitted batch that
    // is destroyed (an error or an exit passed through) is rolled back.
    void finish();

  private:
    void begin();
    void commit();
    db::Connection& conn_;
    std::function<void()> onCommit_;
    db::Query mark_, undo_;
    std::optional<db::Transaction> tx_;
    std::size_t inGroup_ = 0;
    bool blocksRefused_ = false;
};

// Another clerk's save at the same moment: a unit that meets its uncommitted
// work (a lock conflict, a deadlock) is tried again after the units before it
// are committed, which frees whatever the other save waits for in turn, and
// a pause that grows with each try.
inline constexpr int kConflictTries = 6;
void pauseBeforeTry(int attempt);

// The closing refreshes of the saves, over the whole PRODUCT table: the
// category names from PROD_ITEM, the supplier names from SUPPLIER, and
// (full mode) the supplier codes of products that have none, from the
// supplier names. They run as one UPDATE, one pass over the table, that
// writes only the rows where a value changes (the end state is the same for
// every row, and rows another clerk is saving are left alone unless they
// need it), in a short transaction of its own; a lock conflict with another
// save is tried again a few times.
enum class Refresh { CategoryNames, SupplierNames, SupplierCodes };
// Empty when they ran; otherwise what could not be done, for a warning: the
// products saved stay saved, and the next save completes the names.
std::string refreshProducts(db::Connection& conn, std::initializer_list<Refresh> refreshes);

} // namespace exchange
