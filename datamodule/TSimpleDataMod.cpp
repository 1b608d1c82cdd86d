/*
 * Sets up the data module the batch tool works through. The constructor ties the dataset to the
 * connection, installs an after-connect hook and runs DataModuleCreate. DataModuleCreate loads the
 * optional language tables and the connection parameters, recording problems in startupErrors_ and
 * startupWarnings_ instead of throwing. The parameters come from the dbconfig file when it exists,
 * otherwise from built-in defaults, and their source is kept for connectionSettingsNote(). On each
 * connect the hook runs the schema upgrade when in upgrade mode, loads the settings through
 * LoadParam and deletes PROD_CHGDATA rows whose master bill is gone. The remaining methods pass
 * their work to schema or services functions, handing over the module's connection or queries.
 */
#include "TSimpleDataMod.h"

#include "platform/AppFolder.h"

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <netdb.h>
#include <unistd.h>

#include "platform/text/Text.h"
#include "schema/Probes.h"
#include "services/IdentifierChecks.h"
#include "services/Lookups.h"
#include "services/Numbers.h"
#include "services/Packets.h"

using dataset::FieldDef;
using dataset::FieldKind;

// upgradeMode_ is true only when the first argument is "u", in any letter case; main passes "u"
// for --upgrade, or for the upgrade command without --plan. The after-connect hook is installed
// before DataModuleCreate, so it is in place whenever the connection later opens.
TSimpleDataMod::TSimpleDataMod(std::string appFolder, std::vector<std::string> args,
                               platform::Prompts* prompts)
    : appFolder_(std::move(appFolder)), upgradeMode_(!args.empty() && text::lower(args[0]) == "u"),
      prompts_(prompts) {
    ClientDataSet1.setConnection(&SQLConnection1);
    SQLConnection1.setAfterConnect([this] { SQLConnection1AfterConnect(); });
    DataModuleCreate();
}

// Used only when there is no dbconfig file. The database path is built by joining appFolder with a
// relative path, with no separator added, so appFolder must end with a separator, as it must for
// the other appFolder_ + "..." paths in this file.
std::vector<std::string> TSimpleDataMod::defaultParams(const std::string& appFolder) {
    return {
        "drivername=FIREBIRD",
        "blobsize=-1",
        "commitretain=False",
        "Database=localhost:" + appFolder + "data/halden.fdb",
        "localecode=0000",
        "password=fjordline",
        "rolename=RoleName",
        "sqldialect=3",
        "isolationlevel=ReadCommitted",
        "user_name=sysdba",
        "waitonlocks=True",
        "trim char=False",
        "servercharset=UTF8",
    };
}

namespace {

// Language tables are loaded for the suite's other programs; this one never
// reads them, so one that is too large is left out rather than loaded.
constexpr std::uintmax_t kMaxLanguageTableBytes = 16 << 20;

} // namespace

// When file_size fails, for example on a missing file, ec is set and the size check is skipped,
// leaving the outcome to loadFromFile. Sizes are shown in whole MB by shifting right 20 bits: a 40
// MB file is reported as 40 against the 16 MB limit. The runtime_error thrown here is turned into
// a warning by DataModuleCreate's step.
void TSimpleDataMod::loadLanguageTable(dataset::RecordSet& table, const std::string& file) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxLanguageTableBytes)
        throw std::runtime_error("語言表 " + file + " 有 " + text::grouped(size >> 20) +
                                 " MB，超過 " + text::grouped(kMaxLanguageTableBytes >> 20) +
                                 " MB 的上限，未載入");
    table.loadFromFile(file);
}

void TSimpleDataMod::DataModuleCreate() {
    // Clearing both lists first means a repeated call reports only its own problems.
    startupErrors_.clear();
    startupWarnings_.clear();
    // Each step on its own: a damaged language table must not keep the
    // connection parameters from being read. Nothing in this program reads
    // the language tables, so a table that cannot be loaded is a warning.
    auto step = [this](std::vector<std::string>& into, const std::function<void()>& run) {
        // Only std::runtime_error and its subclasses are caught here. Any other exception leaves
        // DataModuleCreate and, through it, the constructor.
        try {
            run();
        } catch (const std::runtime_error& e) { // unreadable, malformed or oversized file
            // Named errors are formatted with errorText; other runtime errors are reported with
            // what().
            into.push_back(dynamic_cast<const platform::NamedError*>(&e) ? platform::errorText(e)
                                                                         : e.what());
            // Without prompts a problem is only recorded; callers then read startupErrors(), as
            // main does.
            if (!prompts_)
                return;
            // Which list was passed, compared by address, decides whether the problem is shown as
            // an error or as a warning.
            if (&into == &startupErrors_)
                prompts_->error(into.back());
            else
                prompts_->warning(into.back());
        }
    };
    step(startupWarnings_, [this] {
        // With no lang_src folder, CDS_LANG_SRC is left untouched. When the folder exists but the
        // file does not, an empty table with four wide-text columns is created instead, so the
        // dataset still opens with the expected fields.
        if (!text::dirExists(appFolder_ + "lang_src"))
            return;
        std::string file = appFolder_ + "lang_src/lang_zhtw.xml";
        if (text::fileExists(file)) {
            loadLanguageTable(CDS_LANG_SRC, file);
            return;
        }
        auto text = [](const char* name, int size) {
            FieldDef f;
            f.name = name;
            f.kind = FieldKind::WideText;
            f.size = size;
            return f;
        };
        CDS_LANG_SRC.setFields({text("FORM_NAME", 30), text("COMPONENT_NAME", 30),
                                text("COMPONENT_CAPTION", 100), text("COMPONENT_HINT", 100)});
        CDS_LANG_SRC.createDataSet();
    });
    // The table is loaded only when its file exists; otherwise CDS_LANG stays as it was, and no
    // warning is recorded.
    step(startupWarnings_, [this] {
        if (std::string file = appFolder_ + "lang/lang_zhcn.xml"; text::fileExists(file))
            loadLanguageTable(CDS_LANG, file);
    });
    // The connection is closed before its parameters are replaced, so the new values apply at the
    // next open.
    SQLConnection1.close();
    // The user's own settings first, then the application folder's.
    std::string config = platform::dbconfigFile(appFolder_);
    // The parameters are cleared and the source is set before the file is read. If reading or
    // decoding then fails, the connection is left with no parameters, connectionSettingsNote()
    // still names the file, and the startup error makes main exit with status 1.
    if (text::fileExists(config)) {
        SQLConnection1.params().clear();
        SQLConnection1.params().setSource(config);
        step(startupErrors_, [&] {
            SQLConnection1.params().setLines(
                text::splitLines(text::decodeTextFile(text::readFile(config))));
        });
    } else {
        SQLConnection1.params().setLines(defaultParams(appFolder_));
        // The source is reset to empty so that connectionSettingsNote() reports the built-in
        // settings.
        SQLConnection1.params().setSource("");
    }
}

std::string TSimpleDataMod::connectionSettingsNote() const {
    const std::string& source = SQLConnection1.params().source();
    return !source.empty()
               ? "（連線設定取自 " + source + "）"
               : "（應用程式資料夾 " + appFolder_ + " 沒有 dbconfig.txt，使用內建連線設定）";
}

// Sets servercharset to UTF8 before every query, whatever the config file said. ClientDataSet1 is
// reused for each query, and close() discards its previous rows. An error from open() reaches the
// caller, but a failed copy is only reported through the prompts and not rethrown.
void TSimpleDataMod::CDS_Query(dataset::RecordSet& ACDS, const std::string& ASQL) {
    SQLConnection1.params().set("servercharset", "UTF8");
    ClientDataSet1.close();
    ClientDataSet1.setCommandText(ASQL);
    ClientDataSet1.open();
    if (&ACDS == &ClientDataSet1)
        return; // it holds the rows already
    try {
        ACDS.copyFrom(ClientDataSet1);
    } catch (const std::exception& e) {
        if (prompts_)
            prompts_->error(platform::errorText(e));
    }
}

// Returns an empty string when no row matches, so a parameter that is missing and one stored as
// empty look the same to the caller.
std::string TSimpleDataMod::LoadParam(const std::string& sParam_id) {
    // The key is bound as a parameter rather than pasted into the text.
    SQLQuery2.close();
    SQLQuery2.clear();
    SQLQuery2.add("SELECT PARAM_VALUE FROM PARAM_DEFINE where PARAM_ID=:PARAM_ID");
    SQLQuery2.setKeyLookup(true);
    SQLQuery2.setString("PARAM_ID", sParam_id);
    SQLQuery2.open();
    if (SQLQuery2.eof())
        return {};
    return SQLQuery2.asString("PARAM_VALUE");
}

std::string TSimpleDataMod::LocalIP() {
    // gethostname may write at most 63 bytes into a 64-byte buffer that starts zeroed, so the name
    // stays terminated even when it is cut short.
    char host[64] = {0};
    if (gethostname(host, 63) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return {};
    std::string result;
    // Each address that converts overwrites result, so the last IPv4 address in the list is
    // returned. The result is empty when the host name cannot be resolved.
    for (addrinfo* a = list; a; a = a->ai_next) {
        char buf[INET_ADDRSTRLEN];
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf))
            result = buf;
    }
    freeaddrinfo(list);
    return result;
}

// Every call builds a fresh LiveSchema and Upgrader over SQLQuery1 and SQLQuery2, but
// upgradeReport_ and upgradeProgress_ are shared across calls, so reports add up unless Upgrade()
// resets them.
template <typename F> auto TSimpleDataMod::withUpgrader(F&& f) {
    schema::LiveSchema live(SQLQuery1, SQLQuery2);
    schema::Upgrader upgrader(live, upgradeReport_, upgradeProgress_);
    return f(upgrader);
}

bool TSimpleDataMod::Search_Table(const std::string& sTable) {
    return schema::searchTable(SQLQuery1, sTable);
}
bool TSimpleDataMod::Search_Index(const std::string& sIndexName) {
    return schema::searchIndex(SQLQuery1, sIndexName);
}
bool TSimpleDataMod::Search_Trigger(const std::string& sTable, const std::string& sTrigger) {
    return schema::searchTrigger(SQLQuery1, sTable, sTrigger);
}
bool TSimpleDataMod::TableIsEmpty(const std::string& sTable) {
    return schema::tableIsEmpty(SQLQuery3, sTable);
}
bool TSimpleDataMod::Add_StrField(const std::string& sTable, const std::string& sField,
                                  const std::string& sLength) {
    return withUpgrader(
        [&](schema::Upgrader& u) { return u.addStrField(sTable, sField, sLength); });
}
bool TSimpleDataMod::Add_DoubleField(const std::string& sTable, const std::string& sField) {
    return withUpgrader([&](schema::Upgrader& u) { return u.addDoubleField(sTable, sField); });
}
void TSimpleDataMod::tablecreate() {
    withUpgrader([](schema::Upgrader& u) { u.tablecreate(); });
}
void TSimpleDataMod::tablecreate2() {
    withUpgrader([](schema::Upgrader& u) { u.tablecreate2(); });
}
void TSimpleDataMod::runtrigger() {
    withUpgrader([](schema::Upgrader& u) { u.runtrigger(); });
}

void TSimpleDataMod::Upgrade() {
    // The report is reset so that it covers only this upgrade. The editions to apply are read from
    // the application folder.
    upgradeReport_ = {};
    withUpgrader([this](schema::Upgrader& u) { u.upgrade(schema::editionsOf(appFolder_)); });
}

// The upgrade runs before the settings are loaded, so the settings are read from the upgraded
// PARAM_DEFINE. The cleanup after them runs on every connect, in every command, and removes 'EB'
// rows whose MASTERBILLID has no CHGQTY_MASTER row.
void TSimpleDataMod::SQLConnection1AfterConnect() {
    if (upgradeMode_)
        Upgrade();
    settings.load([this](const std::string& id) { return LoadParam(id); });
    SQLQuery1.close();
    SQLQuery1.clear();
    SQLQuery1.add("DELETE FROM PROD_CHGDATA WHERE FLAG_ID='EB' ");
    SQLQuery1.add("AND MASTERBILLID NOT IN (SELECT MASTERBILLID FROM CHGQTY_MASTER)");
    SQLQuery1.exec();
}

bool TSimpleDataMod::CheckBANO(const std::string& BANO) {
    return services::CheckBANO(BANO);
}
bool TSimpleDataMod::CheckRocID(const std::string& ID) {
    return services::CheckRocID(ID);
}
bool TSimpleDataMod::InvoiceNumCheck(const std::string& s) {
    return services::InvoiceNumCheck(s);
}
// Rounds to settings.price_dot places, a value that settings.load fills in after connect.
double TSimpleDataMod::RoundPrice(double _fv) const {
    return services::RoundNum(_fv, settings.price_dot);
}
double TSimpleDataMod::RoundNum(double _fv, int _iDot) {
    return services::RoundNum(_fv, _iDot);
}

std::string TSimpleDataMod::GetMaxBillID(const std::string& sTable, const std::string& sDate,
                                         const std::string& sFlag) {
    return services::GetMaxBillID(SQLConnection1, sTable, sDate, sFlag);
}

void TSimpleDataMod::SplitParams(const std::string& Params, std::vector<std::string>* Dest) {
    services::SplitParams(Params, Dest);
}

std::string TSimpleDataMod::GetSalePrice(const std::string& sCorp_id,
                                         const std::string& sTempprodid, int iPriceno,
                                         const std::string& sDate) {
    return services::GetSalePrice(SQLConnection1, sCorp_id, sTempprodid, iPriceno, sDate);
}

std::string TSimpleDataMod::GetInPrice(const std::string& sCorp_id, const std::string& sTempprodid,
                                       int iPriceno) {
    return services::GetInPrice(SQLConnection1, sCorp_id, sTempprodid, iPriceno);
}

std::string TSimpleDataMod::GetCostPrice(const std::string& sTempprodid, int iPriceno) {
    return services::GetCostPrice(SQLConnection1, sTempprodid, iPriceno);
}

std::string TSimpleDataMod::GetPosPrice(const std::string& sTempprodid, const std::string& sDate) {
    return services::GetPosPrice(SQLConnection1, sTempprodid, sDate);
}

std::string TSimpleDataMod::GetMaterial_Price(const std::string& sCorp_id, const std::string& sid) {
    return services::GetMaterial_Price(SQLConnection1, sCorp_id, sid);
}

std::string TSimpleDataMod::GetProtector_Price(const std::string& sCorp_id,
                                               const std::string& sid) {
    return services::GetProtector_Price(SQLConnection1, sCorp_id, sid);
}

std::string TSimpleDataMod::GetWorkProcess_Price(const std::string& sCorp_id,
                                                 const std::string& sid) {
    return services::GetWorkProcess_Price(SQLConnection1, sCorp_id, sid);
}

std::string TSimpleDataMod::GetMaterialName(const std::string& id) {
    return services::GetMaterialName(SQLConnection1, id);
}
std::string TSimpleDataMod::GetEmployeeName(const std::string& id) {
    return services::GetEmployeeName(SQLConnection1, id);
}
std::string TSimpleDataMod::GetProjName(const std::string& id) {
    return services::GetProjName(SQLConnection1, id);
}
std::string TSimpleDataMod::GetCustName(const std::string& id) {
    return services::GetCustName(SQLConnection1, id);
}

bool TSimpleDataMod::GetOrgPowerState(const std::string& org, const std::string& item,
                                      const std::string& col) {
    return services::GetOrgPowerState(SQLConnection1, prompts_, org, item, col);
}

bool TSimpleDataMod::GetOrgPowerReportState(const std::string& org, const std::string& item,
                                            const std::string& col) {
    return services::GetOrgPowerReportState(SQLConnection1, prompts_, org, item, col);
}
