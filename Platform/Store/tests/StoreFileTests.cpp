// A database file as other programs and the disk leave it: damaged pages,
// tables of another layout, another process's lock, and moving a file aside.
#include "Store/DatabaseQueue.hpp"
#include "Store/Integrity.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"
#include "Store/SetAside.hpp"

#include "TestSupport/DamagedDatabase.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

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

    writeText(file, "first");
    writeText(file.string() + "-wal", "first log");
    writeText(file.string() + "-journal", "first journal");
    EXPECT_EQ(store::setAside(file, "damaged", now), fs::path(stamped));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    EXPECT_EQ(readText(stamped), "first");
    EXPECT_EQ(readText(stamped + "-wal"), "first log");
    EXPECT_EQ(readText(stamped + "-journal"), "first journal");
    EXPECT_FALSE(fs::exists(stamped + "-shm"));

    // A second file in the same second takes the next free name.
    writeText(file, "second");
    EXPECT_EQ(store::setAside(file, "damaged", now), fs::path(stamped + ".2"));
    EXPECT_EQ(readText(stamped), "first");
    EXPECT_EQ(readText(stamped + ".2"), "second");

    // No file: nothing to move is the store's error.
    EXPECT_EQ(errorKind([&] { store::setAside(file, "foreign", now); }), store::StoreError::Kind::database);
}
