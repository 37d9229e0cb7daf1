#include "Store/DatabaseQueue.hpp"

#include "Sqlite.hpp"

#include <thread>
#include <utility>

namespace platform::store {

namespace {

// How long opening waits to switch the journal while another connection holds a lock.
constexpr int journalSwitchWaitMilliseconds = 250;
// How often a wait for another connection's lock looks again.
constexpr auto busyPoll = std::chrono::milliseconds(5);

} // namespace

// Waits in short steps, so that a stop request ends the wait at once.
int DatabaseQueue::onBusy(void* context, int attempts) {
    auto& wait = *static_cast<Wait*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) wait.since = now;
    if (wait.stop.stop_requested() || now - wait.since >= std::chrono::milliseconds(wait.limitMilliseconds)) return 0;
    std::this_thread::sleep_for(busyPoll);
    return 1;
}

void DatabaseQueue::configure() {
    sqlite3_busy_handler(ConnectionAccess::db(connection_), &DatabaseQueue::onBusy, &wait_);
    // Room for a catalogue of some tens of thousands of rows, so that
    // repeated reads come from memory rather than the file.
    connection_.execute("PRAGMA cache_size = -32768");
    // A catalogue row of a few hundred bytes goes into four trees (the table
    // and three indexes): larger pages take a quarter of the page splits and
    // writes. Only a database without content takes them; an existing file
    // keeps its own.
    connection_.execute("PRAGMA page_size = 16384");
}

// With a write-ahead log, readers never wait for a writer, nor a writer for
// readers. Switching a file that still uses a rollback journal needs it to
// itself for a moment; while another process holds it the file keeps its
// journal this time (reads still work) and a later opening switches it.
void DatabaseQueue::preferWriteAheadLog() {
    std::lock_guard lock(mutex_);
    if (std::exchange(logSwitchTried_, true)) return;
    sqlite3* db = ConnectionAccess::db(connection_);
    wait_.limitMilliseconds = journalSwitchWaitMilliseconds;
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    wait_.limitMilliseconds = busyTimeoutMilliseconds;
    const int primary = rc & 0xff;
    if (rc != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) throwDatabaseError(db, rc);
}

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path, LogSwitch logSwitch) : connection_(&path) {
    configure();
    if (logSwitch == LogSwitch::atOpening) preferWriteAheadLog();
}

DatabaseQueue::DatabaseQueue() : connection_(nullptr) { configure(); }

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
