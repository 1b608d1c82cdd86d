#pragma once
// The stock line the search dialog shows for the product under the cursor.

#include <string>

#include "platform/db/Query.h"

namespace search {

// "現有庫存:" and the product's stock (NOW_QTY of its PRODUCT2 row), nothing
// after the colon without one. Runs on the statement given (the dialog's
// own), the number bound as a key. Throws DatabaseError.
std::string stockLine(db::Query& q, const std::string& productId);

} // namespace search
