#pragma once

#include "Store/Connection.hpp"
#include "Store/StoreError.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace platform::store {

// One database connection behind a lock: every access runs alone, in order
// of arrival. Writes run inside one transaction that is rolled back when the
// work throws. Several processes may share a file, so the connection waits
// for another process's lock instead of failing at once, and a file is kept
// in write-ahead-log mode, where reading never waits for a writer.
class DatabaseQueue {
public:
    // How long a statement waits for another connection's lock.
    static constexpr int busyTimeoutMilliseconds = 10'000;

    // When the file is switched to the write-ahead log.
    enum class LogSwitch {
        atOpening,
        // At preferWriteAheadLog(), so that the owner can first check the
        // file without changing a byte of it, and fill a new one in one
        // large write that goes into the file once, instead of into the log
        // and then again into the file.
        whenAsked,
    };

    // Opens (creating when missing) the database file at `path`. Throws
    // StoreError when it cannot be opened (`damaged` for a file that is no
    // database). Another process's lock never fails the opening, except with
    // `lockWaitAllowance`: then every wait for another connection's lock, from
    // the opening on, takes that long at most in all, until
    // liftLockWaitLimit(); once it is spent, a statement that meets a lock
    // fails at once as `busy`. For work that must not stall, such as a
    // program's start.
    explicit DatabaseQueue(const std::filesystem::path& path, LogSwitch logSwitch = LogSwitch::atOpening,
                           std::optional<std::chrono::milliseconds> lockWaitAllowance = std::nullopt);
    // A private in-memory database.
    DatabaseQueue();

    // Switches the file to the write-ahead log unless it uses it already.
    // While another process holds the file the switch is left for a later
    // opening (it waits a moment at most); reads and writes work either way.
    // Tried once per queue: later calls do nothing, and so does a database
    // that can only be read.
    void preferWriteAheadLog();

    // Whether the database can only be read (see Connection::isReadOnly).
    bool isReadOnly();

    // Ends the cap on lock waits that the opening set: each wait may take
    // the busy time-out again.
    void liftLockWaitLimit();

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Runs `work(connection)` alone on the connection and returns its result.
    // Each statement sees the file as it is then: another program's commit
    // may come between two of them.
    template <class Work>
    auto read(Work&& work) -> std::invoke_result_t<Work, Connection&> {
        std::lock_guard lock(mutex_);
        return std::forward<Work>(work)(connection_);
    }

    // The same inside one read transaction: every statement sees the file as
    // the first one did, whatever other programs commit meanwhile (a check
    // made of several reads, of a file that another program is creating).
    template <class Work>
    auto readSnapshot(Work&& work) -> std::invoke_result_t<Work, Connection&> {
        std::lock_guard lock(mutex_);
        const Snapshot snapshot(connection_);
        return std::forward<Work>(work)(connection_);
    }

    // Runs `work(connection)` alone inside one write transaction: committed
    // when the work returns, rolled back when it throws (the exception goes on).
    // A stop request ends the write at once, whether it waits for another
    // connection's lock, runs a statement or is about to commit: it then
    // fails as `stopped` and keeps nothing. A commit already writing its
    // pages cannot be stopped by the library and ends whole (a catalogue
    // group's takes tens of milliseconds); the checkpoint after it stops.
    template <class Work>
    auto write(Work&& work, std::stop_token stop = {}) -> std::invoke_result_t<Work, Connection&> {
        std::lock_guard lock(mutex_);
        const StopWaitingOn scope(wait_, stop);
        // Gone before the lock is, so it never reaches another caller's statement.
        const std::stop_callback interrupt(stop, [this] { interruptRunningStatement(); });
        try {
            Transaction transaction(connection_);
            if constexpr (std::is_void_v<std::invoke_result_t<Work, Connection&>>) {
                std::forward<Work>(work)(connection_);
                commit(transaction, stop);
            } else {
                auto result = std::forward<Work>(work)(connection_);
                commit(transaction, stop);
                return result;
            }
        } catch (const StoreError&) {
            if (stop.stop_requested()) throwStopped();
            throw;
        }
    }

private:
    // BEGIN IMMEDIATE takes the write lock up front: a deferred transaction
    // that upgrades later could fail with "busy" without waiting.
    class Transaction {
    public:
        explicit Transaction(Connection& connection);
        ~Transaction();
        void commit();

    private:
        Connection& connection_;
        bool done_ = false;
    };

    // A deferred transaction that only reads, ended when it goes.
    class Snapshot {
    public:
        explicit Snapshot(Connection& connection);
        ~Snapshot();
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

    private:
        Connection& connection_;
    };

    // What a wait for another connection's lock gives up on.
    struct Wait {
        std::stop_token stop;
        int limitMilliseconds = busyTimeoutMilliseconds;
        std::chrono::steady_clock::time_point since;
        // What is left of the cap on all waits together; none: no cap.
        std::optional<std::chrono::steady_clock::duration> allowance;
    };
    // Lets `stop` end the waits of one write.
    class StopWaitingOn {
    public:
        StopWaitingOn(Wait& wait, std::stop_token stop) : wait_(wait) { wait_.stop = std::move(stop); }
        ~StopWaitingOn() { wait_.stop = {}; }
        StopWaitingOn(const StopWaitingOn&) = delete;
        StopWaitingOn& operator=(const StopWaitingOn&) = delete;

    private:
        Wait& wait_;
    };
    static int onBusy(void* wait, int attempts);
    void configure();
    // A stop that comes just before the commit keeps the commit from starting.
    static void commit(Transaction& transaction, const std::stop_token& stop);
    void interruptRunningStatement();

    std::mutex mutex_;
    bool logSwitchTried_ = false;
    Wait wait_;
    Connection connection_;
};

} // namespace platform::store
