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

// One product as a save runs it: its values, in SaveWrites::values order
// (text as text, numbers as doubles, null where there is none).
using SaveUnit = std::vector<db::Value>;

// A part of a product that failed.
struct PartFailure {
    std::size_t unit; // index into the units given to save()
    std::size_t part; // index into SaveWrites::parts
    db::DatabaseError error;
};

// Saves products as a SaveWrites says.
//
// Products go many to a statement: an EXECUTE BLOCK whose routines are the
// parts' statements and which calls them for each product in a sub-block of
// its own, whose implicit savepoint leaves nothing of a product that fails.
// The product that stops a block is run again alone, each statement on its
// own, which gives the server's own message; the products after it go on in
// the next block. A product whose values no block can carry, and every
// product once the database has refused a block's text (its tables differ
// from what the statements name, as before the schema upgrade), goes alone.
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
    struct Block;
    struct BlockOutcome {
        Counts counts;
        std::optional<std::pair<std::size_t, std::size_t>> failedAt; // unit, part
    };

    bool fitsABlock(const SaveUnit& unit) const;
    std::vector<std::size_t> lengthsOf(const std::vector<SaveUnit>& units, std::size_t from,
                                       std::size_t count) const;
    Block& block(std::size_t count, const std::vector<std::size_t>& lengths);
    BlockOutcome runBlock(const std::vector<SaveUnit>& units, std::size_t from, std::size_t count);
    // One unit alone, its parts from `firstPart` on.
    std::optional<PartFailure> saveAlone(const std::vector<SaveUnit>& units, std::size_t index,
                                         std::size_t firstPart,
                                         const std::function<void(const PartFailure&)>& listed);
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
};

} // namespace exchange
