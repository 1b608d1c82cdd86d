#pragma once
// The benchmark's inputs, the same on every run: products numbered from 0,
// their names and prices derived from the number.

#include <cstddef>
#include <string>

#include "platform/db/Connection.h"
#include "platform/workbook/Grid.h"
#include "platform/workbook/SheetWriter.h"

namespace bench {

// "P0000042" for product 42 with prefix "P".
std::string productId(std::size_t i, const char* prefix);
// A product name of two words and a number.
std::string productName(std::size_t i);

// Connection parameters for a database file (with "localhost:" in front,
// over the server), as SYSDBA.
db::ConnectionParams paramsFor(const std::string& database, const std::string& password);

// `rows` products on file (numbers prefix...), committed together.
void seedProducts(db::Connection& conn, std::size_t rows, const char* prefix = "P");

// A product workbook of `rows` new products (numbers N...): number, barcode,
// name, category 01 (every tenth 99, which is not on file), unit, market
// price and owner filled in, as a catalogue clerk's workbook has them.
void writeNewProductsWorkbook(
    const std::string& path, std::size_t rows,
    workbook::SheetWriter::Strings strings = workbook::SheetWriter::Strings::Shared);
// The same sheet as an OpenDocument package and as comma-separated text.
void writeNewProductsOds(const std::string& path, std::size_t rows);
void writeNewProductsCsv(const std::string& path, std::size_t rows);
// The same products as tab-separated lines (number, barcode, name, category,
// category name, unit, price, owner), for the plainest client program.
void writeNewProductsTsv(const std::string& path, std::size_t rows);

// A full-mode sheet of `rows` products (numbers F...), every other one with a
// description of two lines; with failEvery, every so many a product number
// too long for its column (the row fails; it has no description, whose
// failure would end the save).
workbook::Grid fullModeGrid(std::size_t rows, std::size_t failEvery = 0);

} // namespace bench
