#pragma once
// What a full-mode upsert will change, read before it runs: the new
// products, and for each product on file every value it writes that differs
// (old beside new); and the products it changes as they were, in the
// full-mode layout, to put them back.

#include <string>
#include <vector>

#include "ProductUpdate.h"
#include "platform/db/Connection.h"
#include "platform/workbook/Grid.h"

namespace exchange {

struct FullModeChange {
    std::string key;
    std::size_t sheetRow = 0;
    // Caption, old, new: as the preview shows them.
    struct Field {
        std::string caption, before, after;
    };
    std::vector<Field> fields;
    // The product as it is on file, in the layout's columns A to X.
    std::vector<std::string> onFile;
};

struct FullModePlan {
    std::vector<std::pair<std::string, std::size_t>> newProducts; // key, sheet row
    std::vector<FullModeChange> changed;
    std::size_t unchanged = 0;
    std::size_t fieldChanges() const;
};

// Reads the products of the sheet's rows (its header row and blank rows
// left out; a key twice: the last row, as the upsert leaves it) that are on
// file, with their cost, book, price levels and description, and compares
// them with what the upsert writes. Writes nothing.
FullModePlan planFullMode(const workbook::Grid& grid, db::Connection& conn);

// The preview as a workbook (product, field, old, new) and as lines
// ("變更\tKEY\tfield\told\tnew", "新增\tKEY").
void writeFullModePreview(const FullModePlan& plan, const std::string& path);
std::string fullModePreviewText(const FullModePlan& plan);

// The changed products as they are on file, in the full-mode layout:
// imported in full mode, it puts back what that layout holds (see the
// README: fields the layout has no column for stay as the upsert set them).
void writeFullModeUndo(const FullModePlan& plan, const std::string& path);

} // namespace exchange
