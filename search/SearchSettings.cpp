/*
 * Reads and writes the search dialog's INI files through SimpleIni in UTF-8 mode. Loaders ask for
 * every key with a default, so a missing file or key gives defaults. The window saver reloads the
 * file first so other tables' sections survive. The grid saver builds a new document and replaces
 * the file. Both savers go through save(), which throws with errno's text when the write fails.
 */
#include "SearchSettings.h"

#include <algorithm>

#define SI_CONVERT_ICU // as the packaged library is built
#include <SimpleIni.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/text/Text.h"

namespace search {

namespace {

// Halves to even, as the default geometry is rounded.
int roundEven(double v) {
    // In the default rounding mode std::nearbyint rounds ties to even: 2.5 gives 2 and 3.5 gives
    // 4.
    return int(std::nearbyint(v));
}

// Reads the file into ini when it exists (a missing file is an empty one).
void open(CSimpleIniA& ini, const std::string& file) {
    ini.SetUnicode(true);
    if (text::fileExists(file))
        ini.LoadFile(file.c_str());
}

void save(const CSimpleIniA& ini, const std::string& file) {
    if (ini.SaveFile(file.c_str()) < 0)
        throw std::runtime_error("無法寫入設定檔 " + file + "：" + std::strerror(errno));
}

} // namespace

WindowSettings loadWindowSettings(const std::string& file, const std::string& table,
                                  int screenWidth, int screenHeight) {
    CSimpleIniA ini;
    open(ini, file);
    const char* s = table.c_str();
    WindowSettings w;
    // With no Width or Height in the section, a 1920 × 1080 screen gives 1728 × 972.
    w.width = int(ini.GetLongValue(s, "Width", roundEven(0.9 * screenWidth)));
    w.height = int(ini.GetLongValue(s, "Height", roundEven(0.9 * screenHeight)));
    w.top = int(ini.GetLongValue(s, "Top", 0));
    w.left = int(ini.GetLongValue(s, "Left", 0));
    w.combo = int(ini.GetLongValue(s, "Combo", 0));
    w.radio = int(ini.GetLongValue(s, "Radio", 0));
    w.edit = ini.GetValue(s, "Edit", "");
    return w;
}

void saveWindowSettings(const std::string& file, const std::string& table,
                        const WindowSettings& w) {
    CSimpleIniA ini;
    open(ini, file);
    const char* s = table.c_str();
    ini.SetLongValue(s, "Width", w.width);
    ini.SetLongValue(s, "Height", w.height);
    // These keys are written as "top" and "left" but read as "Top" and "Left"; CSimpleIniA
    // compares keys without regard to case, so the loader still finds them.
    ini.SetLongValue(s, "top", w.top);
    ini.SetLongValue(s, "left", w.left);
    ini.SetLongValue(s, "Combo", w.combo);
    ini.SetLongValue(s, "Radio", w.radio);
    ini.SetValue(s, "Edit", w.edit.c_str());
    save(ini, file);
}

std::vector<GridColumn> loadGridLayout(const std::string& file, std::size_t gridColumns) {
    std::vector<GridColumn> out;
    if (!text::fileExists(file))
        return out;
    CSimpleIniA ini;
    open(ini, file);
    // The file says how many columns it describes; a grid has no more than its own.
    long count = ini.GetLongValue("Columns", "Count", 0);
    // A missing, zero or negative count reads nothing; a file saying 40 for a 12-column grid reads
    // Column0 to Column11.
    std::size_t n = count > 0 ? std::min<std::size_t>(std::size_t(count), gridColumns) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::string sec = "Column" + std::to_string(i);
        GridColumn c;
        c.field = ini.GetValue(sec.c_str(), "Field", "");
        c.width = int(ini.GetLongValue(sec.c_str(), "Width", 0));
        c.visible = ini.GetBoolValue(sec.c_str(), "Visible", true);
        // A section with no Field is dropped, so the result can be shorter than n and its
        // positions need not match the section numbers.
        if (!c.field.empty())
            out.push_back(c);
    }
    return out;
}

void saveGridLayout(const std::string& file, const std::vector<GridColumn>& columns) {
    // No existing file is read, so sections beyond the new count left by an earlier, longer save
    // are gone after this write.
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetLongValue("Columns", "Count", long(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string sec = "Column" + std::to_string(i);
        ini.SetValue(sec.c_str(), "Field", columns[i].field.c_str());
        ini.SetLongValue(sec.c_str(), "Width", columns[i].width);
        ini.SetBoolValue(sec.c_str(), "Visible", columns[i].visible);
    }
    save(ini, file);
}

} // namespace search
