/*
 * Sets up throwaway databases for tests: a temporary folder that deletes itself, a copy of a
 * prebuilt database file inside it, and the connection settings that reach that file either
 * directly or through a local server. exec, scalar and rows each open a connection of their own
 * from params() on every call.
 */
#include "TestDatabase.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"

namespace testdata {

TempFolder::TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavola-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it must be given the string's own writable buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder");
    // The trailing slash lets names be appended directly, as in path() + "test.fdb".
    path_ = tmpl + "/";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    text::writeFile(path_ + name, bytes);
}

void copyDatabase(Schema kind, const std::string& path) {
    namespace fs = std::filesystem;
    // The source file is chosen by kind, and any file already at path is replaced.
    fs::copy_file(kind == Schema::Base ? TAVOLA_BASE_DB : TAVOLA_UPGRADED_DB, path,
                  fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
}

std::string serverPassword() {
    const char* p = std::getenv("TAVOLA_TEST_SERVER_PASSWORD");
    return p ? p : "";
}

// folder_ is declared before file_, so the folder already exists when file_ is built from its
// path.
TestDatabase::TestDatabase(Schema kind, Access access)
    : file_(folder_.path() + "test.fdb"), access_(std::move(access)) {
    // mkdtemp creates a folder only its owner can enter, so it is opened up for the server's user
    // to reach the file.
    if (access_.server)
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
    copyDatabase(kind, file_);
}

db::ConnectionParams TestDatabase::params(const Access& access) const {
    db::ConnectionParams p;
    p.setLines(text::splitLines(configText(access)));
    return p;
}

std::string TestDatabase::configText(const Access& a) const {
    // For the server, the file is named as localhost plus the path, such as
    // Database=localhost:/tmp/tavola-ab12cd/test.fdb, and the password comes from the environment.
    std::string t =
        "Database=" + std::string(a.server ? "localhost:" : "") + file_ +
        "\nuser_name=sysdba\npassword=" + (a.server ? serverPassword() : std::string("masterkey")) +
        "\nservercharset=UTF8\nsqldialect=3\n";
    // Isolation and lock waiting are written only when they differ from the connection's defaults.
    if (!a.isolation.empty())
        t += "isolationlevel=" + a.isolation + "\n";
    if (!a.waitOnLocks)
        t += "waitonlocks=False\n";
    return t;
}

void TestDatabase::exec(const std::string& sql) const {
    db::Connection c;
    c.params() = params();
    db::Query q(&c);
    q.setSql(sql);
    q.exec();
}

std::string TestDatabase::scalar(const std::string& sql) const {
    db::Connection c;
    c.params() = params();
    db::Query q(&c);
    q.setSql(sql);
    q.open();
    return q.eof() ? std::string() : db::toText(q.value(0));
}

std::vector<std::vector<std::string>> TestDatabase::rows(const std::string& sql) const {
    db::Connection c;
    c.params() = params();
    db::Query q(&c);
    q.setSql(sql);
    std::vector<std::vector<std::string>> out;
    for (q.open(); !q.eof(); q.next()) {
        std::vector<std::string> row;
        // NULL is checked before conversion so that it stays distinct from an empty value.
        for (std::size_t i = 0; i < q.fieldCount(); ++i)
            row.push_back(db::isNull(q.value(i)) ? "<null>" : text::trim(db::toText(q.value(i))));
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace testdata
