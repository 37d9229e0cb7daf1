#include "Store/DatabaseQueue.hpp"

#include "Sqlite.hpp"

namespace platform::store {

namespace {

// How long opening waits to switch the journal while another connection holds a lock.
constexpr int journalSwitchWaitMilliseconds = 250;

void configure(Connection& connection) {
    sqlite3_busy_timeout(ConnectionAccess::db(connection), DatabaseQueue::busyTimeoutMilliseconds);
    // Room for a catalogue of some tens of thousands of rows, so that
    // repeated reads come from memory rather than the file.
    connection.execute("PRAGMA cache_size = -32768");
}

// With a write-ahead log, readers never wait for a writer, nor a writer for
// readers. Switching a file that still uses a rollback journal needs it to
// itself for a moment; while another process holds it the file keeps its
// journal this time (reads still work) and a later opening switches it.
void preferWriteAheadLog(Connection& connection) {
    sqlite3* db = ConnectionAccess::db(connection);
    sqlite3_busy_timeout(db, journalSwitchWaitMilliseconds);
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, DatabaseQueue::busyTimeoutMilliseconds);
    const int primary = rc & 0xff;
    if (rc != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) throwDatabaseError(db, rc);
}

} // namespace

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path) : connection_(&path) {
    configure(connection_);
    preferWriteAheadLog(connection_);
}

DatabaseQueue::DatabaseQueue() : connection_(nullptr) { configure(connection_); }

DatabaseQueue::Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.execute("BEGIN IMMEDIATE");
}

DatabaseQueue::Transaction::~Transaction() {
    if (done_) return;
    try {
        connection_.execute("ROLLBACK");
    } catch (...) {
        // The database may already have rolled back on its own (for example
        // after a full disk); nothing more can be done here, and a destructor
        // must not throw.
    }
}

void DatabaseQueue::Transaction::commit() {
    connection_.execute("COMMIT");
    done_ = true;
}

} // namespace platform::store
