#pragma once
// Saving products: the owner stamp, the normal-mode insert of new list rows,
// and the closing refreshes of the denormalised names.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"
#include "SaveWrites.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"

namespace exchange {

// The owner stamp of the saves: the first line of the marker file when it
// exists and that line is not empty, otherwise the built-in stamp.
inline constexpr const char* kBuiltInOwnerStamp = "import@tavola.local";
std::string ownerStamp(const std::string& appFolder);

struct SaveResult {
    std::size_t rows = 0;    // list rows looked at, in list order from the first
    std::size_t saved = 0;   // products inserted and committed
    std::size_t skipped = 0; // already on file
    bool cancelled = false;  // stopped on request before the end
    // The list row of the product whose error ended the save, if one did.
    std::optional<std::size_t> failedRow;
    // Why the closing refreshes did not run (another save held the rows);
    // empty when they ran.
    std::string refreshWarning;
    double refreshSeconds = 0; // how long the closing refreshes took
};

// Inserts every list row whose product number is not in PRODUCT: one PRODUCT,
// PRODUCT2 and PROD_PRICE (level 0) row each, all three or none. Products
// are committed in groups; the first product that fails ends the save with
// its error (the products before it stay saved, `result` tells how many) and
// the refreshes do not run. Another clerk saving at the same time is no
// failure: a product that clerk saved meanwhile counts as on file, and one
// that waits for that clerk's work is tried again. A progress that answers false stops the save
// after the current product: what is whole is committed and the refreshes do
// not run. At the end, refreshes the category and supplier names of the whole
// PRODUCT table. wuid goes to PRODUCT.WUID, the owner stamp to PRODUCT2.WUID.
// Throws DatabaseError.
void saveNewProducts(dataset::RecordSet& list, db::Connection& conn, const std::string& wuid,
                     const std::string& ownerStamp, SaveResult& result,
                     const Progress& progress = {});

// The list rows a save that ended early left unsaved, for the workbook the
// user corrects and imports again: the row whose error stopped the save with
// `failure` (the server's message, on one line), then every later row that
// `wanted` accepts (rows an import brought), marked "未處理：…".
using UnsavedRows = std::vector<std::pair<std::size_t, std::string>>;
UnsavedRows unsavedRows(const dataset::RecordSet& list, const SaveResult& result,
                        const std::string& failure, const std::function<bool(std::size_t)>& wanted);

// Products a statement of the normal save carries.
std::size_t productsPerStatement();

// These list rows' values as the normal save's statements take them
// (normalSaveWrites()): texts as text (none as empty), the market price as a
// number or null, the price at origin as a number (0 when it is none).
std::vector<SaveUnit> normalSaveUnits(const dataset::RecordSet& list,
                                      const std::vector<std::size_t>& rows);

} // namespace exchange
