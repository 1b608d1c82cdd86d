#pragma once
// What the saves write, written once. Each save is a list of statements over
// named values (":PROD_ID", ":STAMP"); the same texts run as statements of
// their own for a product saved alone, and inside the routine of the block
// statements that carry many products, whose parameters carry the values
// under the same names. Constants of a save are literals in the texts.

#include <optional>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace exchange {

// A value the statements name, with the type the block's routine declares
// for it: a text takes the type of its column, a number is a double, bytes
// are a binary blob.
struct SaveValue {
    enum class Kind { Text, Number, Bytes };
    std::string name;
    Kind kind;
    std::string column;  // a text's column ("PRODUCT.PROD_NAME")
    std::string caption; // what the clerk knows it by ("商品名稱"), for messages
};

// The type a routine of the engine declares for a value: a text takes the
// type of its column, a number is a double, bytes are a binary blob.
std::string routineType(const SaveValue& value);

// A part of a product's save that is whole or absent: the key's row looked
// up (`exists`), then the statements of a new key or of one on file. The
// first statement of a new key inserts the key's row: when that insert finds
// the key taken (another clerk's save got there first), the key counts as on
// file.
struct SavePart {
    std::string routine;             // its name in the block
    std::vector<std::size_t> values; // the values it names: indices into SaveWrites::values
    std::string exists;
    std::vector<std::string> whenNew;    // none: a key not on file is left alone
    std::vector<std::string> whenOnFile; // none: a key on file is left as it is
    std::optional<std::size_t> onlyWhen; // runs only when this value is not null
    // A failure of this part is listed and the save goes on; otherwise it
    // ends the save.
    bool failureListed = false;
};

// A save: the values of each product, those shared by all its products, and
// its parts in the order they run. The first part is the product itself:
// its outcome is what the save counts.
struct SaveWrites {
    std::vector<SaveValue> values;
    std::vector<SaveValue> shared;
    std::vector<SavePart> parts;
};

// One product as a save runs it: its values, in SaveWrites::values order
// (text as text, numbers as doubles, null where there is none).
using SaveUnit = std::vector<db::Value>;

// What a part did for one product.
enum class SaveOutcome { OnFile = 0, Inserted = 1, Updated = 2, NotRun = 3 };

// Normal mode: a product not on file is inserted with its cost row and its
// level-0 price; one on file is left alone. Values: the list's fields from
// PROD_ID to ORIGINAL_PRICE, by their names. Shared: STAMP (the time), WUID
// (the module's owner identifier), OWNER (the owner stamp).
const SaveWrites& normalSaveWrites();

// Update: a product on file gets the list's fields from PROD_ID to
// ORIGINAL_PRICE (by their names) and the change stamps; its level-0 price
// becomes PRICE_ZERO when that is not null. A product not on file is left
// alone (NotRun). Shared: STAMP.
const SaveWrites& updateSaveWrites();

// Full mode: every product inserted or updated with its cost row, book row and
// seven price levels (the product part, whose failure is listed), then its
// description when it has one (a failure of which ends the save). Values, by
// name: the derived row's texts, PRICE_A, PRICE_B, PRICE_C, COST,
// ORIGINAL_PRICE and DESCRIPTION (bytes, null when empty). Shared: STAMP,
// OWNER.
const SaveWrites& fullModeSaveWrites();

} // namespace exchange
