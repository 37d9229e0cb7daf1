#pragma once

// The store's own view of the database library; no public header includes it.

#include "Store/Connection.hpp"
#include "Store/Row.hpp"
#include "Store/StoreError.hpp"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::store {

// The connection is SQLiteCpp's; statements and rows use the C interface
// underneath it, which spares a wrapper object per column read.
struct Connection::Handle {
    Handle(const char* name, int flags) : database(name, flags), db(database.getHandle()) {}
    SQLite::Database database;
    sqlite3* db;
};

struct ConnectionAccess {
    static sqlite3* db(Connection& connection) { return connection.handle_->db; }
};

// The store's kind of a database failure: a file that is no database or
// holds a damaged page, and a lock held elsewhere, are told apart from
// every other refusal.
inline StoreError::Kind kindOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return StoreError::Kind::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreError::Kind::busy;
    case SQLITE_INTERRUPT: return StoreError::Kind::stopped;
    default: return StoreError::Kind::database;
    }
}

// The database's failure `rc` as the store's error, with the connection's message.
[[noreturn]] void throwDatabaseError(sqlite3* db, int rc);

inline void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throwDatabaseError(db, rc);
}

[[noreturn]] inline void throwDecodingError(const std::string& message) {
    throw StoreError(StoreError::Kind::decoding, message);
}

// Name-to-index table of a statement's result columns, built once per query.
class ColumnIndex {
public:
    explicit ColumnIndex(sqlite3_stmt* statement);
    // Throws StoreError (decoding) when the result has no such column. Names
    // that are string literals are remembered by address, which spares
    // hashing the same names on every row.
    int operator[](const char* column) const;
    int operator[](std::string_view column) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> indexes_;
    mutable std::vector<std::pair<const char*, int>> byAddress_;
};

struct Cursor {
    sqlite3* db;
    sqlite3_stmt* statement;
    ColumnIndex index;

    Cursor(sqlite3* db, sqlite3_stmt* statement) : db(db), statement(statement), index(statement) {}
    ~Cursor() { sqlite3_finalize(statement); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
};

} // namespace platform::store
