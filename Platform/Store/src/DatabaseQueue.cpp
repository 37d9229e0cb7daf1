#include "Store/DatabaseQueue.hpp"

namespace platform::store {

namespace {

// The queue's lock already serialises every call, so SQLite's own
// per-connection mutex (taken on each column read) is left out.
const int openFlags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;

void configure(SQLite::Database& db) {
    // Room for a catalogue of some tens of thousands of rows, so that
    // repeated reads come from memory rather than the file.
    db.exec("PRAGMA cache_size = -32768");
}

} // namespace

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path)
    : db_(std::make_unique<SQLite::Database>(path, openFlags, busyTimeoutMilliseconds)) {
    configure(*db_);
}

DatabaseQueue::DatabaseQueue()
    : db_(std::make_unique<SQLite::Database>(":memory:", openFlags | SQLite::OPEN_MEMORY)) {
    configure(*db_);
}

DatabaseQueue::Transaction::Transaction(SQLite::Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

DatabaseQueue::Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // SQLite may already have rolled back on its own (for example after
        // a full disk); nothing more can be done here.
    }
}

void DatabaseQueue::Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

} // namespace platform::store
