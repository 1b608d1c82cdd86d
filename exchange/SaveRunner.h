#pragma once
// The loop both saves share: products many to a statement, one alone where a
// statement cannot carry it, commits in groups.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SaveBatch.h"
#include "SaveWrites.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"

namespace exchange {

// A part of a product that failed.
struct PartFailure {
    std::size_t unit; // index into the units given to save()
    std::size_t part; // index into SaveWrites::parts
    db::DatabaseError error;
};

// Saves products as a SaveWrites says.
//
// Products go many to a statement: an EXECUTE BLOCK whose routines are the
// parts' statements and which calls them for each product. A block either
// succeeds whole or, when any statement in it fails, leaves nothing (the
// engine undoes a failed statement); its halves then go again, down to the
// product that fails, which runs alone, each statement on its own under a
// savepoint, and gives the server's own message. A product whose values no
// block can carry, and every product once the database has refused a
// block's text (its tables differ from what the statements name, as before
// the schema upgrade), goes alone.
//
// Another clerk saving at the same time: a product that meets that save's
// uncommitted work (a lock conflict, or its key taken and not yet visible)
// is tried again once what came before it is committed, which also frees
// whatever the other save waits for.
class SaveRunner {
  public:
    SaveRunner(db::Connection& conn, const SaveWrites& writes, std::vector<db::Value> shared);
    ~SaveRunner();
    SaveRunner(const SaveRunner&) = delete;
    SaveRunner& operator=(const SaveRunner&) = delete;

    // Products a block carries at the most.
    std::size_t unitsPerBlock() const { return unitsPerBlock_; }
    // A shared text changed (the time of the stamps, read again).
    void setShared(std::size_t index, const std::string& text);

    // Saves the units in order. A failure of a part whose failures are listed
    // goes to `listed` and the save goes on; any other failure ends the run:
    // what came before it is committed and the failure is returned. Throws
    // DatabaseError for what is no product's failure (the connection lost).
    std::optional<PartFailure> save(const std::vector<SaveUnit>& units,
                                    const std::function<void(const PartFailure&)>& listed = {});
    // Runs `work` in the save's transaction (a look-up the save depends on);
    // its failure ends the run as a product's would.
    void inTransaction(const std::function<void()>& work) { batch_.runUnprotected(work); }
    // Commits what is pending.
    void finish() { batch_.finish(); }

    struct Counts {
        std::size_t inserted = 0, updated = 0, onFile = 0;
    };
    // Products inserted or updated and committed; products found on file
    // (counted as they are found).
    const Counts& counts() const { return committed_; }

    // Products a block of these writes carries.
    static std::size_t unitsPerBlock(const SaveWrites& writes);

  private:
    struct Shape;
    struct Block;

    bool fitsABlock(const SaveUnit& unit) const;
    Shape shapeOf(const std::vector<SaveUnit>& units, std::size_t from, std::size_t count);
    Block& block(const Shape& shape);
    // What a block did: its counts, and the products whose listed part
    // failed (indices into the units).
    struct BlockRun {
        Counts counts;
        std::vector<std::size_t> failed;
    };
    BlockRun runBlock(const std::vector<SaveUnit>& units, std::size_t from, std::size_t count);
    std::optional<PartFailure> saveBlock(const std::vector<SaveUnit>& units, std::size_t from,
                                         std::size_t count,
                                         const std::function<void(const PartFailure&)>& listed);
    // One unit alone, each statement on its own: its first `parts` parts.
    std::optional<PartFailure> saveAlone(const std::vector<SaveUnit>& units, std::size_t index,
                                         const std::function<void(const PartFailure&)>& listed,
                                         std::size_t parts = SIZE_MAX);
    // The error with its clerk's sentence naming the value at fault, where
    // the server's status does not.
    db::DatabaseError named(const db::DatabaseError& error, const SavePart& part,
                            const SaveUnit& unit) const;
    std::optional<db::DatabaseError> tryPartAlone(const SavePart& part, const SaveUnit& unit,
                                                  SaveOutcome& outcome);
    void runPartAlone(const SavePart& part, const SaveUnit& unit, SaveOutcome& outcome);
    db::Query& statement(const std::string& sql, bool keyLookup = false);
    void bind(db::Query& q, const SaveUnit& unit);
    void count(SaveOutcome outcome);

    db::Connection& conn_;
    const SaveWrites& writes_;
    std::vector<db::Value> shared_;
    std::vector<std::size_t> sharedLengths_;
    std::size_t unitsPerBlock_;
    SaveBatch batch_;
    Counts committed_, pending_;
    std::map<std::string, std::unique_ptr<db::Query>> statements_;
    std::map<std::vector<std::size_t>, std::unique_ptr<Block>> blocks_;
    std::vector<bool> perUnit_; // values that have differed between products
};

} // namespace exchange
