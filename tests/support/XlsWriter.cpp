/*
 * Builds a minimal legacy Excel file by hand for tests. Little-endian helpers encode BIFF records;
 * biffSst lays out a shared string table split across continuation records, biffLabelSst makes
 * cells that point into that table, and biffStream wraps globals and cells into one workbook
 * stream with a single sheet. writeXls then packs that stream into a compound file made of a
 * 512-byte header, the stream's sectors, one directory sector and the allocation table.
 */
#include "XlsWriter.h"

#include <algorithm>

#include "platform/text/Text.h"

namespace testdata {

// The least significant byte comes first, and bits beyond `bytes` are dropped: 0x0600 in two bytes
// gives 00 06.
std::string littleEndian(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string biffRecord(std::uint16_t type, const std::string& body) {
    // Each record is a two-byte type, a two-byte body length and then the body.
    return littleEndian(type, 2) + littleEndian(body.size(), 2) + body;
}

std::string biffSst(const std::vector<std::u16string>& strings) {
    constexpr std::size_t kMaxBody = 8224;
    // The body opens with two four-byte counts, and both are the number of strings.
    std::string out, body = littleEndian(strings.size(), 4) + littleEndian(strings.size(), 4);
    auto flush = [&] {
        // The first record written gets type 0x00FC and every later one gets 0x003C.
        out += biffRecord(out.empty() ? 0x00FC : 0x003C, body);
        body.clear();
    };
    for (const std::u16string& s : strings) {
        // A string's three-byte header and its first character stay together; if they would not
        // fit, the record is closed first.
        if (body.size() + 3 + 2 > kMaxBody)
            flush();
        // After the character count comes a flag byte, and then each UTF-16 unit in two bytes.
        body += littleEndian(s.size(), 2) + '\x01';
        for (std::size_t i = 0; i < s.size();) {
            // Characters never split across records; a continued string
            // starts its CONTINUE record with its flags again.
            std::size_t room = (kMaxBody - body.size()) / 2;
            // Room is counted in whole characters: with 8,221 bytes used, (8224 - 8221) / 2 gives
            // 1.
            if (room == 0) {
                flush();
                body += '\x01';
                continue;
            }
            for (std::size_t n = std::min(room, s.size() - i); n > 0; --n, ++i)
                body += littleEndian(s[i], 2);
        }
    }
    flush();
    return out;
}

std::string biffStream(const std::string& cells, const std::string& globals) {
    std::string bof = littleEndian(0x0600, 2) + littleEndian(0x0005, 2) + std::string(12, '\0');
    std::string sheetBof =
        littleEndian(0x0600, 2) + littleEndian(0x0010, 2) + std::string(12, '\0');
    std::string name = "Sheet1";
    // The name is written as a one-byte length, a zero byte and then its characters.
    auto workbook = [&](std::uint32_t sheetAt) {
        return biffRecord(0x0809, bof) +
               biffRecord(0x0085, littleEndian(sheetAt, 4) + std::string(2, '\0') +
                                      char(name.size()) + '\0' + name) +
               globals + biffRecord(0x000A, "");
    };
    // The workbook part is built twice, first with offset 0 to learn its size and then with that
    // size. The size does not change because the offset always takes four bytes, so the sheet's
    // records start exactly at that offset.
    std::string g = workbook(0);
    return workbook(std::uint32_t(g.size())) + biffRecord(0x0809, sheetBof) + cells +
           biffRecord(0x000A, "");
}

std::string biffLabelSst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
    return biffRecord(0x00FD, littleEndian(row, 2) + littleEndian(col, 2) + littleEndian(0, 2) +
                                  littleEndian(index, 4));
}

void writeXls(const std::string& path, std::string stream) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
    // Kept out of the small-sector stream: at least the 4,096-byte cutoff.
    std::size_t size = stream.size();
    // A 5,000-byte stream becomes (5000 + 511) / 512 * 512 = 5120 bytes, which is ten sectors,
    // while a 100-byte stream is padded to 4,096.
    stream.resize(std::max<std::size_t>(4096, (stream.size() + 511) / 512 * 512), '\0');
    std::uint32_t streamSectors = std::uint32_t(stream.size() / 512);
    // The directory takes the sector after the stream, and the table sectors follow the directory.
    std::uint32_t dirSector = streamSectors;
    std::uint32_t used = streamSectors + 1, fatSectors = 1;
    // Each table sector holds 128 four-byte entries and must also list itself; with 200 used
    // sectors, two table sectors give 256, which covers 202.
    while (fatSectors * 128 < used + fatSectors)
        ++fatSectors;
    std::vector<std::uint32_t> fat(fatSectors * 128, kFree);
    // The stream is a single chain of consecutive sectors that ends in kEnd.
    for (std::uint32_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : kEnd;
    fat[dirSector] = kEnd;
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        fat[used + i] = kFatSector;

    // The header comes to exactly 512 bytes, so sector n starts at byte (n + 1) * 512.
    std::string h = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') +
                    littleEndian(0x3E, 2) + littleEndian(3, 2) + littleEndian(0xFFFE, 2) +
                    littleEndian(9, 2) + littleEndian(6, 2) + std::string(6, '\0') +
                    littleEndian(0, 4) + littleEndian(fatSectors, 4) + littleEndian(dirSector, 4) +
                    littleEndian(0, 4) + littleEndian(4096, 4) + littleEndian(kEnd, 4) +
                    littleEndian(0, 4) + littleEndian(kEnd, 4) + littleEndian(0, 4);
    // The header's 109 slots list where the table sectors are, and unused slots hold kFree.
    for (std::uint32_t i = 0; i < 109; ++i)
        h += littleEndian(i < fatSectors ? used + i : kFree, 4);

    auto entry = [](const std::u16string& name, int type, std::uint32_t child, std::uint32_t start,
                    std::uint64_t length) {
        std::string e;
        for (char16_t c : name)
            e += littleEndian(c, 2);
        e.resize(64, '\0');
        // The name length counts bytes including the terminating zero, so "Workbook" gives 18.
        e += littleEndian((name.size() + 1) * 2, 2) + char(type) + '\x01' + littleEndian(kFree, 4) +
             littleEndian(kFree, 4) + littleEndian(child, 4) + std::string(16 + 4 + 16, '\0') +
             littleEndian(start, 4) + littleEndian(length, 8);
        return e;
    };
    // The root's child 1 is the Workbook entry, which starts at sector 0 and records the stream's
    // unpadded size.
    std::string dir = entry(u"Root Entry", 5, 1, kEnd, 0) + entry(u"Workbook", 2, kFree, 0, size);
    dir.resize(512, '\0');
    std::string fatBytes;
    for (std::uint32_t v : fat)
        fatBytes += littleEndian(v, 4);
    text::writeFile(path, h + stream + dir + fatBytes);
}

} // namespace testdata
