/*
 * Closes the caller's statement, reads the product's NOW_QTY by key, appends it to the label when
 * a row exists, and closes the statement again.
 */
#include "ProductStock.h"

namespace search {

std::string stockLine(db::Query& q, const std::string& productId) {
    q.close();
    q.setSql("SELECT NOW_QTY FROM PRODUCT2 WHERE PROD_ID = :PROD_ID");
    q.setKeyLookup(true);
    q.setString("PROD_ID", productId);
    q.open();
    std::string line = "現有庫存:";
    if (!q.eof())
        line += q.asString("NOW_QTY");
    q.close();
    return line;
}

} // namespace search
