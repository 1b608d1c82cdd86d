#pragma once
// What the saves are held to: the same work done by the engine alone, and by
// the plainest client program there is.

#include <cstddef>
#include <string>
#include <vector>

#include "exchange/SaveWrites.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"

namespace bench {

// Elapsed seconds, and the processor's seconds of this process meanwhile
// (with the embedded engine, the engine's work too).
struct Timed {
    double seconds = 0, processor = 0;
};

// The save's statements run by the engine alone: the products staged in a
// table, then a loop of the engine's procedural language over them, the
// statements of `writes` as they stand, each product in a sub-block of its own
// (a savepoint), a commit every commit group. `units` are the products'
// values in the order of writes.values; `shared` the shared values. Returns
// the time the loop took (staging not counted).
Timed engineSave(db::Connection& conn, const exchange::SaveWrites& writes,
                 const std::vector<std::vector<db::Value>>& units,
                 const std::vector<db::Value>& shared);

// The plainest client program for the normal save: a tab-separated file of
// the products read line by line, three prepared INSERTs reused for every
// product, a commit every 1,000, then the two name refreshes. Returns its
// seconds, the reading of the file included.
double preparedInsertSeconds(db::Connection& conn, const std::string& tsv);

// The closing refreshes run by themselves: their seconds.
double refreshSeconds(db::Connection& conn, bool fullMode);

// The engine's script tool loading the same three rows per product in one
// transaction. 0 when it failed.
double scriptToolSeconds(const std::string& database, const std::string& password,
                         const std::string& folder, std::size_t rows);

} // namespace bench
