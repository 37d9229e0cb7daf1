#include "Store/Connection.hpp"

#include "Store/Records.hpp"

#include "Sqlite.hpp"

#include <cctype>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace platform::store {

void throwDatabaseError(sqlite3* db, int rc) {
    // The connection's message names the cause ("no such table: x"); the
    // code's own text stands in when there is no connection to ask.
    std::string message = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw StoreError(kindOf(rc), message);
}

namespace {

namespace fs = std::filesystem;

// Whether the file at `path` is plainly no database: it has bytes, but not
// the header every database file starts with. Told before the database
// library opens it, as that would claim (and empty) a "-wal" file beside it.
bool plainlyNoDatabase(const fs::path& path) {
    static constexpr char header[] = "SQLite format 3";  // and its terminating zero
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;  // missing or unreadable: opening says why
    char start[sizeof header] = {};
    in.read(start, sizeof start);
    const auto got = in.gcount();
    return got > 0 && (got < static_cast<std::streamsize>(sizeof start) || std::memcmp(start, header, sizeof header) != 0);
}

// How an existing file is opened.
enum class Access {
    readWrite,
    // The file or its folder cannot be written (another user's catalogue, a
    // read-only medium): opened for reading only, so that nothing tries a write.
    readOnly,
    // The same, in a folder where no write-ahead log or rollback journal is
    // waiting and none can be made: the file is all there is, and the
    // library is told so, as it would otherwise need to make the log's index
    // beside it to read at all. (A journal left by a write cut short must be
    // rolled back before the file is read: that is an error for this run.)
    readOnlyAlone,
};

// Looks at what stands at `path` before anything opens it. Something other
// than a file (a folder, a pipe, a device, a link to one) can never hold a
// database: that is a finding (`damaged`), told apart before opening, as
// opening a pipe for reading would wait for a writer. Failing to look (a
// link that leads nowhere, a folder that may not be searched, a disk error)
// is no finding: the path may be fine later, so it is an error of this
// opening (`database`).
Access inspect(const fs::path& path) {
    std::error_code ec;
    const auto entry = fs::symlink_status(path, ec);
    const auto cannotRead = [&](const std::error_code& error) {
        return StoreError(StoreError::Kind::database, "cannot read " + path.string() + ": " + error.message());
    };
    if (entry.type() == fs::file_type::not_found) return Access::readWrite;  // made on opening
    if (ec) throw cannotRead(ec);
    const auto target = fs::status(path, ec);
    if (ec) throw cannotRead(ec);
    if (!fs::is_regular_file(target)) throw StoreError(StoreError::Kind::damaged, "not a regular file");
    if (plainlyNoDatabase(path)) throw StoreError(StoreError::Kind::damaged, "file is not a database");
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const bool folderWritable = ::access(folder.c_str(), W_OK) == 0;
    if (folderWritable && ::access(path.c_str(), W_OK) == 0) return Access::readWrite;
    const auto beside = [&](const char* suffix) { return fs::exists(fs::symlink_status(path.string() + suffix, ec)); };
    if (!folderWritable && !beside("-wal") && !beside("-journal")) return Access::readOnlyAlone;
    return Access::readOnly;
}

// The path as the library's file address: bytes other than letters, digits
// and "-._~/" are written as %XX; an absolute path behind an empty
// authority, so that one starting "//" is not read as a host.
std::string fileAddress(const fs::path& path, bool immutable) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string address = path.is_absolute() ? "file://" : "file:";
    for (const char ch : path.string()) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            address += ch;
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 0xf];
        }
    }
    return address + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

} // namespace

Connection::Connection(const std::filesystem::path* path) {
    const Access access = path ? inspect(*path) : Access::readWrite;
    // Nothing here reads the library's memory statistics, which would take
    // a global lock on every allocation; set before its first use, once.
    static const bool configured = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
    (void)configured;
    // The queue's lock already serialises every call, so the library's own
    // per-connection mutex (taken on each column read) is left out.
    int flags = SQLITE_OPEN_NOMUTEX;
    std::string name = path ? path->string() : std::string(":memory:");
    if (!path) {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
    } else if (access == Access::readWrite) {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = fileAddress(*path, access == Access::readOnlyAlone);
    }
    try {
        handle_ = std::make_unique<Handle>(name.c_str(), flags);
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

bool Connection::isReadOnly() const { return sqlite3_db_readonly(handle_->db, "main") == 1; }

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
