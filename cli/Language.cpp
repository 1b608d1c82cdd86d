/*
 * Translates the tool's messages by looking them up in two fixed tables, with the direction set by
 * the locale. say() maps English text to Chinese, but only in a Chinese locale. phaseName() maps
 * Chinese phase names to English, but only outside one. Both return the text they were given when
 * no entry matches, so a key must equal the caller's string exactly, leading spaces and trailing
 * space or newline included. The locale is read from the environment on every call, not cached.
 */
#include "Language.h"

#include <cstdlib>
#include <map>

namespace batch {

namespace {

// English → Chinese.
const std::map<std::string, std::string>& words() {
    // Built once, on the first call, as a function-local static and then returned by reference, so
    // lookups never rebuild it. Keys match exactly: "  keeping rows from saving", with its two
    // leading spaces, is a different key from the same words without them.
    static const std::map<std::string, std::string> w = {
        {"problems", "問題"},
        {"  keeping rows from saving", "  使該列無法存入"},
        {"rows", "筆數"},
        {"rows read", "讀取列數"},
        {"appended", "加入"},
        {"skipped (already listed)", "略過（已在清單中）"},
        {"marked * (category not on file)", "標記 *（分類代號未建檔）"},
        {"marked # (product on file)", "標記 #（商品代號已建檔）"},
        {"saved", "已存入"},
        {"skipped (product on file)", "略過（商品已建檔）"},
        {"stopped at ", "停在 "},
        {"new products", "新商品"},
        {"products changed", "變更的商品"},
        {"  fields changed", "  變更的欄位"},
        {"products unchanged", "未變更的商品"},
        {"preview (nothing written): ", "預覽（未寫入資料庫）："},
        {"updated", "已更新"},
        {"inserted", "已新增"},
        {"conflicts (not saved)", "衝突（未存入）"},
        {"undo workbook (import it with --update to put the products back): ",
         "還原檔（以 --update 匯入即可還原）："},
        {"undo workbook (import it in full mode to put the products back): ",
         "還原檔（以完整模式匯入即可還原）："},
        {"failed", "失敗"},
        {"warning: ", "警告："},
        {"stopped on request: what was whole is saved\n", "已依要求停止：完整的部分已存入\n"},
        {"rows that did not save: ", "未存入的列："},
        {"written: ", "已寫入："},
        // --help
        {"tavola-batch: list, export, check and import product workbooks",
         "tavola-batch：列出、匯出、檢測與匯入商品活頁簿"},
        {"open the connection in upgrade mode (brings the schema up to date)",
         "以升級模式連線（將資料庫結構更新到最新）"},
        {"write the product list to a product workbook", "將商品清單寫成商品活頁簿"},
        {"workbook to write (\".xls\" is appended unless the name holds it)",
         "要寫入的活頁簿（檔名不含 \".xls\" 時會加上）"},
        {"statement to list instead of all products", "以此查詢代替所有商品"},
        {"import \"Sheet1\", check and save new products (full mode: insert or update every row)",
         "匯入 \"Sheet1\"、檢測並存入新商品（完整模式：新增或更新每一列）"},
        {"workbook to read", "要讀取的活頁簿"},
        {"read, validate and check as import does, print every problem, save nothing",
         "如匯入般讀取、驗證與檢測，列出每個問題，不存入"},
        {"also update the products already on file with the workbook's values (only where they "
         "differ); their values before are written first to an undo workbook beside FILE",
         "也以活頁簿的值更新已建檔的商品（只寫不同的欄位）；先把原值寫成 FILE 旁的還原檔"},
        {"with --update, or in full mode: print and write (beside FILE) every change, change "
         "nothing",
         "與 --update 一起，或在完整模式：列出並寫出（FILE 旁）每個變更，不寫入資料庫"},
        {"with --update: an empty cell clears its field (default: leaves it)",
         "與 --update 一起：空白儲存格清除該欄（預設：不變更）"},
        {"write the rows that did not save to this workbook, with the reason in the last column "
         "(corrected, it imports back)",
         "將未存入的列寫成此活頁簿，原因在最後一欄（修正後可再匯入）"},
        {"dry run: read, validate and check without saving; prints every problem of the file's "
         "rows and their marks",
         "試跑：讀取、驗證與檢測，不存入；列出檔案每一列的問題與標記"},
        {"also print the products already on file (\"#\")", "也列出已建檔的商品（\"#\"）"},
        {"the sheet to read (default Sheet1, in any letter case; a workbook with one sheet is "
         "read whatever its name)",
         "要讀取的工作表（預設 Sheet1，不分大小寫；只有一個工作表的活頁簿不論名稱都讀取）"},
        {"print the product list as tab-separated text", "以定位字元分隔列出商品清單"},
        {"bring the database's tables, columns, triggers and seed rows up to date",
         "將資料庫的資料表、欄位、觸發程序與初始資料更新到最新"},
        {"print the statements the upgrade would run, in order, changing nothing",
         "依序列出升級會執行的敘述，不做任何變更"},
    };
    return w;
}

// Chinese → English, for the phases.
const std::map<std::string, std::string>& phases() {
    // Keys are the Chinese phase names passed to the phase callback. A name not listed here is
    // printed unchanged in both locales.
    static const std::map<std::string, std::string> p = {
        {"讀取商品清單", "reading the product list"},
        {"讀取活頁簿", "reading the workbook"},
        {"驗證", "validating"},
        {"匯入", "importing"},
        {"檢測", "checking"},
        {"比對", "comparing"},
        {"回存", "saving"},
        {"升級資料庫", "upgrading the database"},
    };
    return p;
}

// Only the first two characters are compared, and case matters: "zh_TW.UTF-8" and "zh" qualify,
// but "ZH_TW" and "en_US" do not. v[1] is read only when v[0] is 'z', so a one-character value
// stops at its terminator.
bool startsWithZh(const char* v) {
    return v && v[0] == 'z' && v[1] == 'h';
}

} // namespace

// The first variable that is set and non-empty decides on its own. With LC_ALL=C and LANG=zh_TW
// the result is false, because LC_ALL is checked first. An empty variable counts as unset, and
// when none is set the result is English.
bool chineseLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v)
            return startsWithZh(v);
    return false;
}

// The locale is checked before the lookup, so outside a Chinese locale the table is never built.
// Both words() calls return the same static map, so comparing the iterator with its end() is
// valid.
std::string say(const std::string& english) {
    if (!chineseLocale())
        return english;
    auto it = words().find(english);
    return it == words().end() ? english : it->second;
}

// Works in the reverse direction to say(): in a Chinese locale the phase name is returned as
// given, with no lookup.
std::string phaseName(const std::string& chinese) {
    if (chineseLocale())
        return chinese;
    auto it = phases().find(chinese);
    return it == phases().end() ? chinese : it->second;
}

} // namespace batch
