#include "Store/DatabaseQueue.hpp"

namespace platform::store {

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path)
    : db_(std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                             busyTimeoutMilliseconds)) {}

DatabaseQueue::DatabaseQueue()
    : db_(std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                             SQLite::OPEN_MEMORY)) {}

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
