#pragma once
// Updating products on file from the product workbook: a plan of every
// change (shown before anything is written), a workbook that undoes it, and
// the update itself, which leaves alone a product someone else changed since
// the plan read it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Progress.h"
#include "SheetProblems.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Query.h"
#include "platform/workbook/Grid.h"

namespace exchange {

// A product row of the sheet: its values by list field, as the import
// stores them (text without its leading mark, numbers as numbers, empty as
// none).
struct SheetProduct {
    std::size_t sheetRow = 0;
    std::vector<db::Value> values;
};
// The rows of the sheet after its header that hold a product and that no
// problem keeps from saving (the first of a product number twice).
std::vector<SheetProduct> sheetProducts(const workbook::Grid& grid, const ColumnMap& map,
                                        const std::vector<dataset::FieldDef>& fields,
                                        const SheetProblems& problems);

// The fields an update writes: the list's fields the export writes, from
// PROD_ID to ORIGINAL_PRICE (never the audit fields). Indices into the
// list's fields.
std::vector<std::size_t> updatedFields(const std::vector<dataset::FieldDef>& fields);

// A derived table KEYS of `count` rows, one per key parameter K0, K1, …
// (a key longer than any column can hold is a text of the longest kind):
// joined to a table, each key is a look-up by index, where an IN list is
// tested again for every row it returns. Each row is a context of the
// statement, which allows 256.
std::string keysTable(std::size_t count);

// Rows by key: runs `sql` (prepared again only when its text differs from
// `prepared`) with keys[from, from + count) as its parameters K0, K1, …, and
// files each row under the text of its first column.
using RowsByKey = std::map<std::string, std::vector<db::Value>>;
void readRowsByKey(db::Query& q, std::string& prepared, const std::string& sql,
                   const std::vector<std::string>& keys, std::size_t from, std::size_t count,
                   RowsByKey& out);

struct FieldChange {
    std::size_t field; // index into the list's fields
    db::Value before, after;
};
struct ProductChange {
    std::string key;
    std::size_t sheetRow = 0;
    std::vector<db::Value> onFile; // the updated fields as the plan read them
    std::vector<db::Value> after;  // the updated fields as the update writes them
    std::vector<FieldChange> changes;
};
struct UpdatePlan {
    bool emptyClears = false; // an empty cell clears the field (else: no change)
    std::vector<SheetProduct> newProducts;
    std::vector<ProductChange> changed;
    std::size_t unchanged = 0;
    std::size_t fieldChanges() const;
};

// Reads the products of the sheet that are on file (a few hundred per
// statement, keys bound) and compares them field by field. Writes nothing.
UpdatePlan planUpdate(const std::vector<SheetProduct>& products,
                      const std::vector<dataset::FieldDef>& fields, db::Connection& conn,
                      bool emptyClears, const Progress& progress = {});

// New products must hold what the import requires of a new row (the
// required fields, WUID): those that do not leave the plan and become
// problems of their rows.
void refuseIncompleteNew(UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                         const ColumnMap& map, SheetProblems& problems);

// The preview as a workbook: one row per changed field (product number,
// field caption, old value, new value), then the new products, each on a
// row of its own.
void writePreview(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                  const std::string& path);

// The changed products as they are on file, in the product layout, with a
// last column whose caption says that its empty cells clear: imported with
// the update, it puts them back.
void writeUndo(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
               const std::string& path);
inline constexpr const char* kUndoCaption = "還原檔：空白儲存格即清除";
// True when the sheet's header row marks it as such a workbook.
bool isUndoSheet(const workbook::Grid& grid);
// The names of the undo and preview workbooks of an input: beside it, with
// the time.
std::string undoFileName(const std::string& input);
std::string previewFileName(const std::string& input);
// One line per change: "變更\tKEY\tcaption\told\tnew", then "新增\tKEY\tname".
std::string previewText(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields);

struct UpdateConflict {
    std::string key;
    std::size_t sheetRow;
    std::string reason;
};
struct UpdateResult {
    std::size_t updated = 0, inserted = 0;
    std::vector<UpdateConflict> conflicts; // changed by someone else since the plan
    bool cancelled = false;
    // The product whose error ended the update, and the error.
    std::optional<std::string> failedKey;
    std::string refreshWarning;
};

// Writes the plan: every changed product whole or not at all, many to a
// statement, but only where it is still as the plan read it (its rows
// locked while they are compared and written); then the new products, as
// the normal save inserts them; then the name refreshes. Throws the
// DatabaseError of a product that fails (what came before it is committed).
void applyUpdate(const UpdatePlan& plan, const std::vector<dataset::FieldDef>& fields,
                 db::Connection& conn, const std::string& wuid, const std::string& owner,
                 UpdateResult& result, const Progress& progress = {});

} // namespace exchange
