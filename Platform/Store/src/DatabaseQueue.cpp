#include "Store/DatabaseQueue.hpp"

#include "Sqlite.hpp"

namespace platform::store {

namespace {

void configure(Connection& connection) {
    sqlite3_busy_timeout(ConnectionAccess::db(connection), DatabaseQueue::busyTimeoutMilliseconds);
    // Room for a catalogue of some tens of thousands of rows, so that
    // repeated reads come from memory rather than the file.
    connection.execute("PRAGMA cache_size = -32768");
}

} // namespace

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path) : connection_(&path) { configure(connection_); }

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
