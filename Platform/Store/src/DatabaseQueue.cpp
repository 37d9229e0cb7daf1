#include "Store/DatabaseQueue.hpp"

#include "Sqlite.hpp"

#include <algorithm>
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
    if (wait.allowance && *wait.allowance <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(wait.allowance ? std::min<std::chrono::steady_clock::duration>(busyPoll, *wait.allowance)
                                               : std::chrono::steady_clock::duration(busyPoll));
    if (wait.allowance) *wait.allowance -= std::chrono::steady_clock::now() - before;
    return 1;
}

void DatabaseQueue::liftLockWaitLimit() {
    std::lock_guard lock(mutex_);
    wait_.allowance.reset();
}

bool DatabaseQueue::isReadOnly() {
    std::lock_guard lock(mutex_);
    return connection_.isReadOnly();
}

void DatabaseQueue::interruptRunningStatement() { sqlite3_interrupt(ConnectionAccess::db(connection_)); }

void DatabaseQueue::commit(Transaction& transaction, const std::stop_token& stop) {
    if (stop.stop_requested()) throwStopped();
    transaction.commit();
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
    // Switching writes to the file.
    if (connection_.isReadOnly()) return;
    sqlite3* db = ConnectionAccess::db(connection_);
    wait_.limitMilliseconds = journalSwitchWaitMilliseconds;
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    wait_.limitMilliseconds = busyTimeoutMilliseconds;
    if (rc != SQLITE_OK && kindOf(rc) != StoreError::Kind::busy) throwDatabaseError(db, rc);
}

DatabaseQueue::DatabaseQueue(const std::filesystem::path& path, LogSwitch logSwitch,
                             std::optional<std::chrono::milliseconds> lockWaitAllowance)
    : connection_(&path) {
    wait_.allowance = lockWaitAllowance;
    configure();
    if (logSwitch == LogSwitch::atOpening) preferWriteAheadLog();
}

DatabaseQueue::DatabaseQueue() : connection_(nullptr) { configure(); }

DatabaseQueue::Snapshot::Snapshot(Connection& connection) : connection_(connection) { connection_.execute("BEGIN"); }

DatabaseQueue::Snapshot::~Snapshot() {
    try {
        connection_.execute("ROLLBACK");
    } catch (...) {
        // Nothing was written; a transaction the database already ended has nothing to end.
    }
}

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
