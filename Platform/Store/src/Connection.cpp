#include "Store/Connection.hpp"

#include "Store/Records.hpp"

#include "Sqlite.hpp"

#include <cstring>
#include <fstream>

namespace platform::store {

void throwDatabaseError(sqlite3* db, int rc) {
    // The connection's message names the cause ("no such table: x"); the
    // code's own text stands in when there is no connection to ask.
    std::string message = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw StoreError(kindOf(rc), message);
}

namespace {

// Whether the file at `path` is plainly no database: it has bytes, but not
// the header every database file starts with. Told before the database
// library opens it, as that would claim (and empty) a "-wal" file beside it.
bool plainlyNoDatabase(const std::filesystem::path& path) {
    static constexpr char header[] = "SQLite format 3";  // and its terminating zero
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;  // missing or unreadable: opening says why
    char start[sizeof header] = {};
    in.read(start, sizeof start);
    const auto got = in.gcount();
    return got > 0 && (got < static_cast<std::streamsize>(sizeof start) || std::memcmp(start, header, sizeof header) != 0);
}

} // namespace

Connection::Connection(const std::filesystem::path* path) {
    if (path) {
        // Something other than a file in the catalogue's place (a folder, a
        // pipe, a device, a link to one or a link that leads nowhere) can
        // never hold a database: told apart before anything opens it, as
        // opening a pipe for reading would wait for a writer.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) {
            if (!std::filesystem::is_regular_file(std::filesystem::status(*path, ec)))
                throw StoreError(StoreError::Kind::damaged, "not a regular file");
            if (plainlyNoDatabase(*path)) throw StoreError(StoreError::Kind::damaged, "file is not a database");
        }
    }
    // Nothing here reads the library's memory statistics, which would take
    // a global lock on every allocation; set before its first use, once.
    static const bool configured = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
    (void)configured;
    // The queue's lock already serialises every call, so the library's own
    // per-connection mutex (taken on each column read) is left out.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (!path) flags |= SQLITE_OPEN_MEMORY;
    try {
        handle_ = std::make_unique<Handle>(path ? path->c_str() : ":memory:", flags);
    } catch (const SQLite::Exception& e) {
        throw StoreError(kindOf(e.getErrorCode()),
                         "cannot open " + (path ? path->string() : std::string(":memory:")) + ": " + e.what());
    }
    // A double-quoted name is always a name: a column that is missing fails
    // the statement instead of becoming a text value.
    sqlite3_db_config(handle_->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(handle_->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

Connection::~Connection() = default;

void Connection::execute(const std::string& sql) {
    try {
        handle_->database.exec(sql);
    } catch (const SQLite::Exception& e) {
        throw StoreError(kindOf(e.getErrorCode()), e.what());
    }
}

ChangeStamp Connection::changeStamp() {
    const auto pragma = [this](const char* name) {
        Query query(*this, std::string("PRAGMA ") + name);
        if (!query.step()) throw StoreError(StoreError::Kind::database, std::string("no value for ") + name);
        return query.row().int64(name);
    };
    return {pragma("data_version"), pragma("schema_version"),
            static_cast<int64_t>(sqlite3_total_changes64(handle_->db))};
}

} // namespace platform::store
