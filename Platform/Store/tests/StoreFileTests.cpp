// A database file as other programs and the disk leave it: damaged pages,
// tables of another layout, another process's lock, and moving a file aside.
#include "Store/DatabaseQueue.hpp"
#include "Store/Integrity.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"
#include "Store/SetAside.hpp"

#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/DamagedDatabase.hpp"
#include "TestSupport/NormalUser.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>

namespace store = platform::store;
namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

const store::TableDefinition things{"things", {{"id", "INTEGER"}, {"label", "TEXT"}}, {"id"}};

store::Migrator thingsMigrator() {
    store::Migrator migrator;
    migrator.registerMigration("v1_things", [](store::Connection& db) { store::createTable(db, things); });
    return migrator;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The kind of StoreError `work` throws; none when it throws nothing.
std::optional<store::StoreError::Kind> errorKind(const std::function<void()>& work) {
    try {
        work();
    } catch (const store::StoreError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(Integrity, QuickCheckTellsDamageFromAHealthyFile) {
    using Kind = store::StoreError::Kind;
    TempDir dir;
    const auto healthy = dir.path() / "healthy.sqlite";
    {
        store::DatabaseQueue queue(healthy);
        thingsMigrator().migrate(queue);
        queue.write([](store::Connection& db) {
            db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                       "INSERT INTO things SELECT i, printf('thing %d with a longer label', i) FROM n");
        });
    }
    const auto damaged = dir.path() / "damaged.sqlite";
    fs::copy_file(healthy, damaged);
    ASSERT_TRUE(testsupport::damageMiddlePage(damaged));
    const auto garbage = dir.path() / "garbage.sqlite";
    writeText(garbage, std::string(8192, 'x'));

    const auto check = [](const fs::path& file) {
        return [file] {
            store::DatabaseQueue queue(file);
            queue.read([](store::Connection& db) { store::quickCheck(db); });
        };
    };
    EXPECT_EQ(errorKind(check(healthy)), std::nullopt);
    EXPECT_EQ(errorKind(check(damaged)), Kind::damaged);
    try {
        check(damaged)();
    } catch (const store::StoreError& error) {
        // One line, naming the page, fit for a log line.
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("quick check: Page ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(errorKind(check(garbage)), Kind::damaged);  // already when opened
}

// Saves and reads rely on each column's kind, on the key that a save
// updates by, and on filling every column that takes no NULL.
TEST(Schema, RequireLayoutAcceptsOnlyATableThatSavesAndReadsCanRelyOn) {
    using Kind = store::StoreError::Kind;
    const struct {
        const char* what;
        const char* schema;
        std::optional<Kind> kind;
    } cases[] = {
        {"nothing of that name", "", std::nullopt},
        {"the table as defined", "CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT)", std::nullopt},
        {"more columns, in another order", "CREATE TABLE things (extra BLOB, label TEXT, id INTEGER PRIMARY KEY)",
         std::nullopt},
        {"the same affinities under other names", "CREATE TABLE things (id BIGINT PRIMARY KEY, label VARCHAR(20))",
         std::nullopt},
        {"a unique index for the key", "CREATE TABLE things (id INTEGER, label TEXT); CREATE UNIQUE INDEX k ON things (id)",
         std::nullopt},
        {"a row-number key of its own that takes no NULL, beside a unique key for ours",
         "CREATE TABLE things (rid INTEGER PRIMARY KEY NOT NULL, id INTEGER UNIQUE, label TEXT)", std::nullopt},
        {"another column that takes no NULL but has a default",
         "CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT, extra TEXT NOT NULL DEFAULT '')", std::nullopt},
        {"a column missing", "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT)", Kind::layout},
        {"a view of that name", "CREATE VIEW things AS SELECT 1 AS id, 'x' AS label", Kind::layout},
        {"the key declared as text", "CREATE TABLE things (id TEXT PRIMARY KEY, label TEXT)", Kind::layout},
        {"a column without a type", "CREATE TABLE things (id INTEGER PRIMARY KEY, label)", Kind::layout},
        {"no key", "CREATE TABLE things (id INTEGER, label TEXT)", Kind::layout},
        {"a key of more columns", "CREATE TABLE things (id INTEGER, label TEXT, PRIMARY KEY (id, label))", Kind::layout},
        {"only a partial unique index",
         "CREATE TABLE things (id INTEGER, label TEXT); CREATE UNIQUE INDEX k ON things (id) WHERE id > 0", Kind::layout},
        {"another column that takes no NULL and has no default",
         "CREATE TABLE things (id INTEGER PRIMARY KEY, label TEXT, extra TEXT NOT NULL)", Kind::layout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool withRow : {false, true}) {
            store::DatabaseQueue queue;
            if (*c.schema) queue.write([&](store::Connection& db) { db.execute(c.schema); });
            if (withRow && *c.schema && c.kind != Kind::layout)
                queue.write([](store::Connection& db) { db.execute("INSERT INTO things (id, label) VALUES (1, 'one')"); });
            EXPECT_EQ(errorKind([&] { queue.read([](store::Connection& db) { store::requireLayout(db, things); }); }), c.kind);
        }
    }
}

// A file that has every migration opens while another process holds the
// write lock for longer than the busy time-out, and its rows can be read,
// whichever journal the file uses.
TEST(Migrator, MigratedFileOpensAndReadsUnderAnotherWritersLock) {
    for (const bool rollbackJournal : {false, true}) {
        SCOPED_TRACE(rollbackJournal ? "rollback journal" : "write-ahead log");
        TempDir dir;
        const auto file = dir.path() / "shared.sqlite";
        {
            store::DatabaseQueue queue(file);
            thingsMigrator().migrate(queue);
            queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (1, 'one'), (2, 'two')"); });
        }
        std::atomic<bool> release{false};
        std::promise<void> holding;
        std::thread holder([&] {
            store::DatabaseQueue queue(file);
            if (rollbackJournal) queue.read([](store::Connection& db) { db.execute("PRAGMA journal_mode = DELETE"); });
            queue.write([&](store::Connection&) {
                holding.set_value();
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        });
        holding.get_future().wait();

        const auto start = std::chrono::steady_clock::now();
        store::DatabaseQueue second(file);
        thingsMigrator().migrate(second);
        EXPECT_EQ(second.read([](store::Connection& db) { return store::count(db, "things"); }), 2);
        // Far below the busy time-out: nothing waited for the lock.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(store::DatabaseQueue::busyTimeoutMilliseconds / 2));
        release = true;
        holder.join();
    }
}

// A write waiting for another process's write lock gives up as soon as its
// stop is requested, long before the busy time-out, and keeps nothing.
TEST(DatabaseQueue, StopEndsAWriteWaitingForAnotherWritersLock) {
    TempDir dir;
    const auto file = dir.path() / "shared.sqlite";
    store::DatabaseQueue queue(file);
    thingsMigrator().migrate(queue);
    std::atomic<bool> release{false};
    std::promise<void> holding;
    std::thread holder([&] {
        store::DatabaseQueue other(file);
        other.write([&](store::Connection&) {
            holding.set_value();
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    });
    holding.get_future().wait();

    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorKind([&] {
                  queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (1, 'one')"); },
                              stop.get_token());
              }),
              store::StoreError::Kind::stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(store::DatabaseQueue::busyTimeoutMilliseconds / 2));
    stopper.join();
    release = true;
    holder.join();
    // Without a stop the same write waits for the lock to go and succeeds.
    queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (1, 'one')"); });
    EXPECT_EQ(queue.read([](store::Connection& db) { return store::count(db, "things"); }), 1);
}

// A stop ends a running write at once, wherever it lands, and the write
// keeps nothing: a long statement is interrupted, a commit is not begun, and
// one that runs is ended, whether it writes a large transaction or waits for
// another connection's reader; only a commit that already writes its pages
// ends whole instead. The queue then works as before.
TEST(DatabaseQueue, StopEndsARunningWriteAtOnceAndKeepsNothing) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    // A few seconds of work: far more than a stop 50 ms in lets through.
    constexpr int manyRows = 4'000'000;
    const auto insertRows = [](int count) {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
               ") INSERT INTO things SELECT i, printf('thing %d with a label', i) FROM n";
    };
    enum class Stop {
        fiftyMillisecondsIn,
        byTheWorkAtItsEnd,
        twentyMillisecondsIntoTheCommit,
    };
    struct Case {
        const char* what;
        std::vector<std::string> changes;  // the write's work
        Stop stop;
        // The file keeps a rollback journal, and another connection holds a
        // read open meanwhile: the commit waits for it.
        bool readerHoldsTheCommit = false;
        // A commit already writing its pages cannot be stopped by the
        // library: it may end whole instead, every row kept, never a part.
        bool orKeptWhole = false;
    };
    const Case cases[] = {
        {"a long statement", {insertRows(manyRows)}, Stop::fiftyMillisecondsIn},
        {"the moment before the commit", {insertRows(1000)}, Stop::byTheWorkAtItsEnd},
        {"a commit waiting for another connection's reader", {insertRows(1000)}, Stop::twentyMillisecondsIntoTheCommit,
         true},
        // Kept in memory to the end, so that the commit writes it all.
        {"a large commit", {"PRAGMA cache_spill = OFF", insertRows(manyRows)}, Stop::twentyMillisecondsIntoTheCommit,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "things.sqlite";
        {
            store::DatabaseQueue queue(file);
            thingsMigrator().migrate(queue);
            queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (0, 'before')"); });
            if (c.readerHoldsTheCommit) queue.read([](store::Connection& db) { db.execute("PRAGMA journal_mode = DELETE"); });
        }
        store::DatabaseQueue queue(file, store::DatabaseQueue::LogSwitch::whenAsked);
        const auto count = [&] { return queue.read([](store::Connection& db) { return store::count(db, "things"); }); };
        std::optional<store::DatabaseQueue> reader;
        std::optional<store::Query> reading;
        if (c.readerHoldsTheCommit) {
            reader.emplace(file, store::DatabaseQueue::LogSwitch::whenAsked);
            reader->read([&](store::Connection& db) {
                reading.emplace(db, "SELECT id FROM things");
                ASSERT_TRUE(reading->step());
            });
        }

        std::stop_source stop;
        std::atomic<bool> changed{false};
        std::atomic<Clock::rep> stoppedAt{0};
        const auto requestStop = [&] {
            stoppedAt = Clock::now().time_since_epoch().count();
            stop.request_stop();
        };
        const auto began = Clock::now();
        std::thread stopper([&] {
            if (c.stop == Stop::byTheWorkAtItsEnd) return;
            while (c.stop == Stop::twentyMillisecondsIntoTheCommit && !changed && Clock::now() - began < std::chrono::minutes(2))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.stop == Stop::fiftyMillisecondsIn ? 50 : 20));
            requestStop();
        });
        const auto kind = errorKind([&] {
            queue.write(
                [&](store::Connection& db) {
                    for (const auto& change : c.changes) db.execute(change);
                    changed = true;
                    if (c.stop == Stop::byTheWorkAtItsEnd) requestStop();
                },
                stop.get_token());
        });
        const auto ended = Clock::now();
        stopper.join();
        const bool keptWhole = c.orKeptWhole && !kind;
        if (!keptWhole) {
            EXPECT_EQ(kind, store::StoreError::Kind::stopped);
            const Seconds afterStop = ended - Clock::time_point(Clock::duration(stoppedAt.load()));
            EXPECT_LT(afterStop.count(), 0.25 * testsupport::timeScale()) << "seconds from the stop to the write's end";
        }
        if (c.stop == Stop::fiftyMillisecondsIn) {
            // Far below the statement's own run, told from a run of a
            // twentieth of its rows (rolled back).
            const auto tried = Clock::now();
            EXPECT_EQ(errorKind([&] {
                          queue.write([&](store::Connection& db) {
                              db.execute(insertRows(manyRows / 20));
                              throw store::StoreError(store::StoreError::Kind::database, "rolled back");
                          });
                      }),
                      store::StoreError::Kind::database);
            const Seconds whole = 20 * (Clock::now() - tried);
            EXPECT_LT(Seconds(ended - began).count(), whole.count() / 10) << "the whole statement takes " << whole.count() << " s";
        }

        reading.reset();
        reader.reset();
        const int64_t before = keptWhole ? 1 + manyRows : 1;
        EXPECT_EQ(count(), before);
        queue.read([](store::Connection& db) { store::integrityCheck(db); });
        queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (-1, 'after')"); });
        EXPECT_EQ(count(), before + 1);
    }
}

namespace {

// Another program that keeps a file with a rollback journal to itself: in
// exclusive locking mode the lock of its first write stays until it closes,
// at letGoAfter() or when this object goes.
class ExclusiveHolder {
public:
    using Clock = std::chrono::steady_clock;

    explicit ExclusiveHolder(const fs::path& file) {
        std::promise<void> holding;
        auto held = holding.get_future();
        thread_ = std::thread([this, file, holding = std::move(holding)]() mutable {
            try {
                store::DatabaseQueue other(file, store::DatabaseQueue::LogSwitch::whenAsked);
                other.read([](store::Connection& db) { db.execute("PRAGMA locking_mode = EXCLUSIVE"); });
                other.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (2, 'two')"); });
                holding.set_value();
                while (Clock::now() < Clock::time_point(Clock::duration(letGoAt_.load())))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } catch (...) {
                holding.set_exception(std::current_exception());
            }
        });
        try {
            held.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }
    ~ExclusiveHolder() {
        letGoAfter(Clock::duration::zero());
        thread_.join();
    }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    void letGoAfter(Clock::duration delay) { letGoAt_ = (Clock::now() + delay).time_since_epoch().count(); }

private:
    std::atomic<Clock::rep> letGoAt_{Clock::time_point::max().time_since_epoch().count()};
    std::thread thread_;
};

} // namespace

// With an allowance, every wait for another connection's lock from the
// opening on draws on it: once it is spent, each statement that meets the
// lock fails at once, so a start never stalls on a file another program
// holds. Lifted, a statement waits again, up to the busy time-out.
TEST(DatabaseQueue, LockWaitAllowanceIsSharedByEveryWaitUntilLifted) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    constexpr std::chrono::milliseconds allowance(250);
    TempDir dir;
    const auto file = dir.path() / "held.sqlite";
    {
        store::DatabaseQueue queue(file, store::DatabaseQueue::LogSwitch::whenAsked);
        thingsMigrator().migrate(queue);
        queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (1, 'one')"); });
    }
    const auto count = [](store::DatabaseQueue& queue) {
        return queue.read([](store::Connection& db) { return store::count(db, "things"); });
    };
    store::DatabaseQueue queue(file, store::DatabaseQueue::LogSwitch::whenAsked, allowance);
    EXPECT_EQ(count(queue), 1);
    ExclusiveHolder holder(file);

    // A quarter of a second for all of them; as much for each would take five.
    constexpr int statements = 20;
    const auto began = Clock::now();
    for (int i = 0; i < statements; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorKind([&] { count(queue); }), store::StoreError::Kind::busy);
    }
    EXPECT_EQ(errorKind([&] {
                  queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (3, 'three')"); });
              }),
              store::StoreError::Kind::busy);
    const Seconds took = Clock::now() - began;
    EXPECT_GE(took.count(), 0.9 * Seconds(allowance).count()) << "the allowance was waited for";
    EXPECT_LT(took.count(), 1.0 * testsupport::timeScale());

    // So does an opening that meets the lock at once, its switch to the
    // write-ahead log included.
    const auto opened = Clock::now();
    EXPECT_EQ(errorKind([&] {
                  store::DatabaseQueue other(file, store::DatabaseQueue::LogSwitch::atOpening, allowance);
                  count(other);
              }),
              store::StoreError::Kind::busy);
    EXPECT_LT(Seconds(Clock::now() - opened).count(), 1.0 * testsupport::timeScale());

    queue.liftLockWaitLimit();
    holder.letGoAfter(std::chrono::milliseconds(500));
    const auto waited = Clock::now();
    EXPECT_EQ(count(queue), 2);
    EXPECT_GE(Seconds(Clock::now() - waited).count(), 0.4) << "the read waited for the other program to let go";
    queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (3, 'three')"); });
    EXPECT_EQ(count(queue), 3);
}

// A file that this user may not change, or that lies in a folder it may
// not change, is opened for reading: its rows read, every write fails, and
// nothing (not the journal switch either) changes a byte of it or adds a
// file beside it. A file in the write-ahead-log format whose log is not
// beside it reads too.
TEST(Connection, FileThatCannotBeWrittenOpensForReading) {
    struct Case {
        const char* what;
        bool writeAheadLog;
        mode_t fileMode;
        mode_t folderMode;
    };
    const Case cases[] = {
        {"a file that cannot be written", false, 0444, 0755},
        {"a file in a folder that cannot be written", false, 0644, 0555},
        {"a write-ahead-log file without its log, in a folder that cannot be written", true, 0644, 0555},
        {"a write-ahead-log file that cannot be written", true, 0444, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto folder = dir.path() / "folder";
        const auto file = folder / "things.sqlite";
        fs::create_directory(folder);
        {
            store::DatabaseQueue queue(file);
            thingsMigrator().migrate(queue);
            queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (1, 'one'), (2, 'two')"); });
            if (!c.writeAheadLog) queue.read([](store::Connection& db) { db.execute("PRAGMA journal_mode = DELETE"); });
        }
        ASSERT_FALSE(fs::exists(file.string() + "-wal"));  // the last connection's close folds it in
        const std::string bytes = readText(file);
        // Open to the normal user, who owns both and may only read them.
        testsupport::giveToNormalUser(folder);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        const auto report = testsupport::runAsNormalUser([&] {
            std::string failures;
            const auto expect = [&](bool holds, const std::string& what) {
                if (!holds) failures += what + "\n";
            };
            store::DatabaseQueue queue(file, store::DatabaseQueue::LogSwitch::whenAsked);
            expect(queue.isReadOnly(), "not read-only");
            expect(queue.read([](store::Connection& db) { return store::count(db, "things"); }) == 2, "rows not read");
            queue.preferWriteAheadLog();
            const auto kind = errorKind([&] {
                queue.write([](store::Connection& db) { db.execute("INSERT INTO things VALUES (3, 'three')"); });
            });
            expect(kind == store::StoreError::Kind::database,
                   "a write gave " + (kind ? std::to_string(static_cast<int>(*kind)) : std::string("no error")));
            // Once the switch was skipped, the same queue still reads.
            expect(queue.read([](store::Connection& db) { return store::count(db, "things"); }) == 2, "rows not read again");
            return failures;
        });
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        if (!report) GTEST_SKIP() << "root cannot be given up";
        EXPECT_EQ(*report, "");
        EXPECT_TRUE(readText(file) == bytes) << "the file changed";
        // In a folder it may change, reading such a file takes the log's
        // index beside it, where the file's owner would find it too; its log
        // stays empty.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (name == "things.sqlite") continue;
            const bool sharedIndex = c.writeAheadLog && c.folderMode == 0755 &&
                                     (name == "things.sqlite-shm" || (name == "things.sqlite-wal" && entry.file_size() == 0));
            EXPECT_TRUE(sharedIndex) << name << " beside the file";
        }
    }
}

// A queue told to wait leaves the file's journal as it is until asked: an
// existing file keeps every byte while it is checked, and a new one is
// filled without a log beside it.
TEST(DatabaseQueue, LogSwitchWaitsUntilAsked) {
    using LogSwitch = store::DatabaseQueue::LogSwitch;
    const auto pragma = [](store::DatabaseQueue& queue, const std::string& name) {
        return queue.read([&](store::Connection& db) {
            store::Query query(db, "PRAGMA " + name);
            query.step();
            return query.row().text(name.c_str());
        });
    };
    TempDir dir;
    const auto older = dir.path() / "older.sqlite";
    {
        store::DatabaseQueue queue(older);
        thingsMigrator().migrate(queue);
        queue.read([](store::Connection& db) { db.execute("PRAGMA journal_mode = DELETE"); });
    }
    const std::string bytes = readText(older);
    {
        store::DatabaseQueue queue(older, LogSwitch::whenAsked);
        queue.read([](store::Connection& db) { store::quickCheck(db); });
        EXPECT_EQ(pragma(queue, "journal_mode"), "delete");
        EXPECT_EQ(readText(older), bytes);
        queue.preferWriteAheadLog();
        EXPECT_EQ(pragma(queue, "journal_mode"), "wal");
    }
    {
        store::DatabaseQueue queue(older);  // already switched: stays
        EXPECT_EQ(pragma(queue, "journal_mode"), "wal");
    }

    const auto fresh = dir.path() / "fresh.sqlite";
    store::DatabaseQueue queue(fresh, LogSwitch::whenAsked);
    thingsMigrator().migrate(queue);
    queue.write([](store::Connection& db) {
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                   "INSERT INTO things SELECT i, printf('thing %d', i) FROM n");
    });
    EXPECT_FALSE(fs::exists(fresh.string() + "-wal"));
    queue.preferWriteAheadLog();
    EXPECT_EQ(pragma(queue, "journal_mode"), "wal");
    queue.read([](store::Connection& db) {
        store::Query query(db, "PRAGMA page_size");
        query.step();
        EXPECT_EQ(query.row().int64("page_size"), 16384);
        EXPECT_EQ(store::count(db, "things"), 5000);
    });
}

TEST(SetAside, MovesTheFileWithItsCompanionsAndNeverReplaces) {
    TempDir dir;
    const auto file = dir.path() / "satellites.sqlite";
    const std::time_t now = 1797262200;  // 2026-12-14 15:30:00 UTC
    const std::string stamped = (dir.path() / "satellites.sqlite.damaged-20261214T153000Z").string();
    const std::vector<std::string> companions{"-wal", "-shm", "-journal"};

    writeText(file, "first");
    for (const auto& suffix : companions) writeText(file.string() + suffix, "first" + suffix);
    EXPECT_EQ(store::setAside(file, "damaged", now), fs::path(stamped));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readText(stamped), "first");
    for (const auto& suffix : companions) {
        EXPECT_FALSE(fs::exists(file.string() + suffix)) << suffix;
        EXPECT_EQ(readText(stamped + suffix), "first" + suffix);
    }

    // A second file in the same second takes the next free name; a
    // companion it does not have is not made.
    writeText(file, "second");
    writeText(file.string() + "-wal", "second-wal");
    EXPECT_EQ(store::setAside(file, "damaged", now), fs::path(stamped + ".2"));
    EXPECT_EQ(readText(stamped), "first");
    EXPECT_EQ(readText(stamped + "-wal"), "first-wal");
    EXPECT_EQ(readText(stamped + ".2"), "second");
    EXPECT_EQ(readText(stamped + ".2-wal"), "second-wal");
    EXPECT_FALSE(fs::exists(stamped + ".2-shm"));

    // A name is free only when every companion's name is too: where only a
    // log's name is taken, the file and its log go on to the next name, and
    // nothing is moved onto what is there.
    writeText(stamped + ".3-wal", "someone else's log");
    writeText(file, "third");
    writeText(file.string() + "-wal", "third-wal");
    EXPECT_EQ(store::setAside(file, "damaged", now), fs::path(stamped + ".4"));
    EXPECT_FALSE(fs::exists(stamped + ".3"));
    EXPECT_EQ(readText(stamped + ".3-wal"), "someone else's log");
    EXPECT_EQ(readText(stamped + ".4"), "third");
    EXPECT_EQ(readText(stamped + ".4-wal"), "third-wal");

    // No file: nothing to move is the store's error, and a log left without
    // its file stays where it was rather than going aside alone.
    writeText(file.string() + "-wal", "a log without its file");
    EXPECT_EQ(errorKind([&] { store::setAside(file, "foreign", now); }), store::StoreError::Kind::database);
    EXPECT_EQ(readText(file.string() + "-wal"), "a log without its file");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("foreign"), std::string::npos) << entry.path();
}
