/*
 * Tests for the store layer: date text conversion, migrations, saving and fetching records,
 * filters, error reporting, locking, change stamps and snapshots. Each test opens one or more
 * DatabaseQueue objects, runs a Migrator on them to build the items table, and then does its work
 * inside read, write or readSnapshot callbacks that receive a Connection. The Item type feeds the
 * generic record functions through its encode, decode and primaryKey members. Tests that use a
 * file get a fresh TempDir, so they share no state.
 */
#include "Store/DatabaseQueue.hpp"
#include "Store/DateText.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"

#include "Store/StoreError.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport/TempDir.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace store = platform::store;
namespace fs = std::filesystem;

namespace {

// A small row type keyed by (id, tag).
struct Item {
    int64_t id = 0;
    std::string tag;
    std::string label;
    double weight = 0;
    double stamp = 0;  // seconds since 1970

    static constexpr const char* databaseTableName = "items";
    // Built once as a function-local static and returned by reference. The pair (id, tag) must
    // match the key createItems declares, since save finds an existing row by these columns.
    static const std::vector<std::string>& primaryKey() {
        static const std::vector<std::string> key{"id", "tag"};
        return key;
    }
    // The column names here must match those createItems makes. The stamp goes through putDate, so
    // it is stored as date text, which the rows() helper below reads back with row.text.
    void encode(store::RowEncoder& e) const {
        e.put("id", id);
        e.put("tag", tag);
        e.put("label", label);
        e.put("weight", weight);
        e.putDate("stamp", stamp);
    }
    // Columns are read by name, not position, so a table whose columns are in another order still
    // decodes. The braces fill the fields in declaration order.
    static Item decode(const store::Row& r) {
        return {r.int64("id"), r.text("tag"), r.text("label"), r.real("weight"), r.date("stamp")};
    }
    // The defaulted comparison checks all five fields, with exact equality on the doubles, so a
    // date that loses its milliseconds fails a test.
    bool operator==(const Item&) const = default;
};

// The table has a composite primary key (id, tag), so two rows may share an id if their tags
// differ. The index on label gives the migration a second schema step.
void createItems(store::Connection& db) {
    store::createTable(db, {"items",
                            {{"id", "INTEGER"},
                             {"tag", "TEXT"},
                             {"label", "TEXT"},
                             {"weight", "DOUBLE"},
                             {"stamp", "DATETIME"}},
                            {"id", "tag"}});
    store::createIndex(db, "idx_items_label", "items", {"label"});
}

// runs is optional, and the lambda captures the pointer by value. Each test that passes a counter
// can therefore see how often the v1 step really executed across several Migrator instances.
store::Migrator itemsMigrator(int* runs = nullptr) {
    store::Migrator migrator;
    migrator.registerMigration("v1_items", [runs](store::Connection& db) {
        if (runs) ++*runs;
        createItems(db);
    });
    return migrator;
}

using testsupport::TempDir;

// Adds a failure if work returns normally. An exception of any type other than StoreError is not
// caught here and escapes to the test.
template <class Work>
void expectStoreError(store::StoreError::Kind kind, Work&& work) {
    try {
        work();
        ADD_FAILURE() << "no StoreError";
    } catch (const store::StoreError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

} // namespace

TEST(DateText, FormatsUTCWithMillisecondsAndReadsBack) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "1970-01-01 00:00:00.000"},
        {1700000000.123, "2023-11-14 22:13:20.123"},
        {1700000000.9999, "2023-11-14 22:13:20.999"},  // floored, never rounded into the next second
        {-0.5, "1969-12-31 23:59:59.500"},
        {951782400.0, "2000-02-29 00:00:00.000"},
        {253402300799.999, "9999-12-31 23:59:59.999"},
    };
    // Each case checks formatting, and then that parsing the text and formatting again gives the
    // same text (a round trip).
    for (const auto& c : cases) {
        EXPECT_EQ(store::formatDate(c.seconds), c.text) << c.seconds;
        const auto back = store::parseDate(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(store::formatDate(*back), c.text);
    }
    // Text order is time order.
    EXPECT_LT(store::formatDate(1e9), store::formatDate(1e9 + 0.001));
}

TEST(DateText, RejectsWhatItCannotStore) {
    // NaN, the infinities and values outside the four-digit year range all throw. 253402300799.999
    // above is the last moment accepted.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e13, -1e12})
        EXPECT_THROW(store::formatDate(bad), store::StoreError) << bad;
    for (const char* text : {"", "2023-11-14 22:13:20.", "2023-02-30 00:00:00.000", "2023-11-14 24:00:00",
                             "2023-11-14 22:13:20.12x", "2023/11/14", "0000-01-01 00:00:00", "abc"})
        EXPECT_FALSE(store::parseDate(text)) << text;
    // A date without a time means midnight UTC: 1699920000 is 2023-11-14 00:00:00.
    EXPECT_EQ(store::parseDate("2023-11-14"), 1699920000.0);
    // A 'T' separator and no seconds are accepted: 1699920000 + 22*3600 + 13*60 = 1699999980.
    EXPECT_EQ(store::parseDate("2023-11-14T22:13"), 1699999980.0);
}

TEST(Migrator, AppliesEachStepOnceAndRecordsIt) {
    TempDir dir;
    const auto file = dir.path() / "items.sqlite";
    int runs = 0;
    {
        store::DatabaseQueue queue(file);
        auto migrator = itemsMigrator(&runs);
        // The second migrate on the same queue must not run v1 again.
        migrator.migrate(queue);
        migrator.migrate(queue);
        queue.write([](store::Connection& db) { store::save(db, std::vector<Item>{{1, "a", "x", 1.0, 0.0}}); });
    }
    // The applied identifiers are stored in the file, so after reopening only v2_extra runs. That
    // makes runs 2 in total, and the saved row survives.
    store::DatabaseQueue reopened(file);
    auto migrator = itemsMigrator(&runs);
    migrator.registerMigration("v2_extra", [&](store::Connection& db) { ++runs; });
    migrator.migrate(reopened);
    EXPECT_EQ(runs, 2);  // v1 once, v2 once
    // Identifiers come back in registration order.
    EXPECT_EQ(store::Migrator::appliedIdentifiers(reopened), (std::vector<std::string>{"v1_items", "v2_extra"}));
    EXPECT_EQ(reopened.read([](store::Connection& db) { return store::count(db, "items"); }), 1);
}

TEST(Migrator, FailingStepLeavesNothingBehind) {
    store::DatabaseQueue queue;
    store::Migrator migrator;
    migrator.registerMigration("v1_items", createItems);
    // The malformed SQL makes this step throw after v1 has already run within the same migrate
    // call.
    migrator.registerMigration("v2_broken", [](store::Connection& db) { db.execute("CREATE TABLE oops (syntax"); });
    expectStoreError(store::StoreError::Kind::database, [&] { migrator.migrate(queue); });
    // Neither step is recorded and the items table is gone, so v1's work was undone together with
    // the failed v2.
    EXPECT_TRUE(store::Migrator::appliedIdentifiers(queue).empty());
    EXPECT_FALSE(queue.read([](store::Connection& db) { return store::tableExists(db, "items"); }));
}

TEST(Records, SaveUpdatesByPrimaryKeyElseInserts) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const Item first{7, "a", "first", 1.5, 1000.25};
    const Item second{7, "a", "second", 2.5, 2000.5};
    const Item otherTag{7, "b", "other", 3.0, 3000.0};
    queue.write([&](store::Connection& db) { store::save(db, std::vector<Item>{first}); });
    queue.write([&](store::Connection& db) { store::save(db, std::vector<Item>{second, otherTag}); });
    auto items = queue.read([](store::Connection& db) { return store::fetch<Item>(db, {}); });
    // Sorted by tag because this test makes no assumption about the order fetch returns.
    std::sort(items.begin(), items.end(), [](auto& l, auto& r) { return l.tag < r.tag; });
    EXPECT_EQ(items, (std::vector<Item>{second, otherTag}));
    // The update keeps the row's identity: no delete-and-insert.
    EXPECT_EQ(queue.read([](store::Connection& db) {
        // rowid 1 is the rowid of the first insert. Getting it back shows the second save updated
        // that row in place instead of removing and re-adding it.
        store::Query rowid(db, "SELECT rowid AS id FROM items WHERE tag='a'");
        return rowid.step() ? rowid.row().int64("id") : -1;
    }), 1);
}

// One save of a whole list leaves the very rows (rowids, values, stored
// kinds and date texts) that saving its records one write at a time leaves.
TEST(Records, SavingAListEqualsSavingItsRecordsOneByOne) {
    // Both queues start from these two rows before each case is applied.
    const std::vector<Item> existing{{1, "a", "old one", 1.0, 10.0}, {2, "a", "old two", 2.0, 20.0}};
    struct Case {
        const char* what;
        std::vector<Item> list;
    };
    const Case cases[] = {
        {"new rows only", {{3, "a", "three", 3.0, 1700000000.5}, {4, "b", "four", 4.0, -0.25}}},
        {"updates keep their rows", {{2, "a", "new two", 2.5, 21.0}, {1, "a", "new one", 1.5, 11.0}}},
        {"one key twice: the later wins", {{5, "a", "first", 5.0, 50.0}, {1, "a", "mid", 0.0, 0.0}, {5, "a", "second", 6.0, 60.0}}},
        {"same id, another tag", {{1, "b", "other tag", 7.0, 70.0}, {1, "a", "same tag", 8.0, 80.0}}},
    };
    // Serializes every column, plus the rowid and the SQLite storage class of id, weight and
    // stamp. A difference in rowid assignment or in stored type (integer against real against
    // text) makes the two lists unequal.
    const auto rows = [](store::DatabaseQueue& queue) {
        return queue.read([](store::Connection& db) {
            std::vector<std::string> rows;
            store::Query query(db, "SELECT rowid AS r, id, tag, label, weight, stamp, "
                                   "typeof(id) || typeof(weight) || typeof(stamp) AS kinds FROM items ORDER BY rowid");
            while (query.step()) {
                const auto& row = query.row();
                rows.push_back(std::to_string(row.int64("r")) + "|" + std::to_string(row.int64("id")) + "|" +
                               row.text("tag") + "|" + row.text("label") + "|" + std::to_string(row.real("weight")) +
                               "|" + row.text("stamp") + "|" + row.text("kinds"));
            }
            return rows;
        });
    };
    for (const auto& c : cases) {
        // Two independent queues per case: one receives the list in a single save, the other one
        // record per write.
        store::DatabaseQueue together, oneByOne;
        for (auto* queue : {&together, &oneByOne}) {
            itemsMigrator().migrate(*queue);
            queue->write([&](store::Connection& db) { store::save(db, existing); });
        }
        together.write([&](store::Connection& db) { store::save(db, c.list); });
        for (const auto& item : c.list)
            oneByOne.write([&](store::Connection& db) { store::save(db, std::vector<Item>{item}); });
        const auto saved = rows(together);
        EXPECT_EQ(saved, rows(oneByOne)) << c.what;
        // The last record of each key is what the table holds.
        auto expected = existing;
        for (const auto& item : c.list) {
            const auto same = std::find_if(expected.begin(), expected.end(),
                                           [&](const Item& e) { return e.id == item.id && e.tag == item.tag; });
            if (same == expected.end())
                expected.push_back(item);
            else
                *same = item;
        }
        auto fetched = together.read([](store::Connection& db) { return store::fetch<Item>(db); });
        // Compared in order, so fetch must return rows in the order they were first inserted.
        EXPECT_EQ(fetched, expected) << c.what;
    }
}

TEST(Records, FiltersBindTheirValues) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const std::vector<Item> items{{1, "a", "Starlink-1", 0, 0}, {2, "a", "STARLINK-2", 0, 0}, {3, "b", "x'; DROP TABLE items; --", 0, 5.5}};
    queue.write([&](store::Connection& db) { store::save(db, items); });
    queue.read([&](store::Connection& db) {
        // The lowercase pattern matches both labels that differ only in letter case, so like
        // matches without regard to case here.
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::like("label", "%starlink%")}).size(), 2u);
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::like("label", "%")}).size(), 3u);
        // The label containing a quote and SQL text is found as a plain value, and the table still
        // exists afterwards. This shows the condition binds its value instead of splicing it into
        // the statement.
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::equals("label", items[2].label)}), std::vector<Item>{items[2]});
        EXPECT_EQ(store::count(db, "items", {store::Condition::equals("tag", std::string("a"))}), 2);
        EXPECT_EQ(store::count(db, "items", {store::Condition::equals("tag", std::string("a")),
                                             store::Condition::equals("id", int64_t{2})}), 1);
        // maximumDate returns seconds, here item 3's 5.5. It returns nullopt when no row passes
        // the filter.
        EXPECT_EQ(store::maximumDate(db, "items", "stamp"), 5.5);
        EXPECT_EQ(store::maximumDate(db, "items", "stamp", {store::Condition::equals("tag", std::string("z"))}),
                  std::nullopt);
    });
    // write returns the callback's result, here the number of rows deleted.
    EXPECT_EQ(queue.write([](store::Connection& db) { return store::deleteAll(db, "items"); }), 3);
}

TEST(Records, FailedWriteRollsBackEveryRecordOfTheCall) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const std::vector<Item> good{{1, "a", "one", 0, 0}};
    queue.write([&](store::Connection& db) { store::save(db, good); });
    const std::vector<Item> batch{{2, "a", "two", 0, 0}, {1, "a", "changed", 0, 0}};
    // The save inserts row 2 and changes row 1 before the callback throws. Both must be rolled
    // back, leaving exactly the good list.
    EXPECT_THROW(queue.write([&](store::Connection& db) {
        store::save(db, batch);
        throw std::runtime_error("disk full");
    }), std::runtime_error);
    EXPECT_EQ(queue.read([](store::Connection& db) { return store::fetch<Item>(db); }), good);
}

TEST(Records, DecodingChecksKindsByName) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    // 'heavy' is text in the weight column, so fetch must fail with a decoding error instead of
    // yielding zero.
    queue.write([](store::Connection& db) { db.execute("INSERT INTO items VALUES (1, 'a', 'l', 'heavy', '2020-01-01 00:00:00.000')"); });
    const auto fetchAll = [&] { queue.read([](store::Connection& db) { return store::fetch<Item>(db); }); };
    expectStoreError(store::StoreError::Kind::decoding, fetchAll);
    // With weight fixed, the remaining 'yesterday' stamp is not date text and still fails
    // decoding.
    queue.write([](store::Connection& db) { db.execute("UPDATE items SET weight = 2, stamp = 'yesterday'"); });
    expectStoreError(store::StoreError::Kind::decoding, fetchAll);
    // The newest date passes over values that are no date, even when they
    // sort after every date.
    const auto newest = [&] { return queue.read([](store::Connection& db) { return store::maximumDate(db, "items", "stamp"); }); };
    // 'yesterday' sorts after every digit-led date text, yet maximumDate reports no date at all.
    EXPECT_EQ(newest(), std::nullopt);
    queue.write([](store::Connection& db) {
        store::save(db, std::vector<Item>{{2, "a", "l", 1, 1577836800.5}, {3, "a", "l", 1, 1000.0}});
    });
    // Of 1577836800.5 and 1000.0, the later date wins, and the 'yesterday' row is still skipped.
    EXPECT_EQ(newest(), 1577836800.5);
    // Column order in the file does not matter, only names.
    queue.write([](store::Connection& db) {
        db.execute("CREATE TABLE shuffled (stamp DATETIME, label TEXT, weight DOUBLE, tag TEXT, id INTEGER)");
        db.execute("INSERT INTO shuffled VALUES ('2020-01-01 00:00:00.000', 'l', 2, 'a', 1)");
    });
    queue.read([](store::Connection& db) {
        store::Query q(db, "SELECT * FROM shuffled");
        ASSERT_TRUE(q.step());
        // 1577836800 is 2020-01-01 00:00:00 UTC, read from a table whose columns are in reverse
        // order.
        EXPECT_EQ(Item::decode(q.row()), (Item{1, "a", "l", 2.0, 1577836800.0}));
        EXPECT_FALSE(q.step());
    });
}

TEST(DatabaseQueue, SecondProcessWaitsForTheWriteLock) {
    TempDir dir;
    const auto file = dir.path() / "shared.sqlite";
    // Two queues on one file act as two independent writers.
    store::DatabaseQueue first(file);
    itemsMigrator().migrate(first);
    store::DatabaseQueue second(file);
    itemsMigrator().migrate(second);

    std::atomic<bool> holding{false};
    // The writer holds its write transaction for 300 ms after saving. The holding flag guarantees
    // that the second write starts while that transaction is still open.
    std::thread writer([&] {
        first.write([&](store::Connection& db) {
            store::save(db, std::vector<Item>{{1, "a", "first", 0, 0}});
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    });
    while (!holding) std::this_thread::yield();
    // Without the busy time-out this would fail at once with "database is locked".
    second.write([](store::Connection& db) { store::save(db, std::vector<Item>{{2, "a", "second", 0, 0}}); });
    // By now both writes have committed, so the table holds two rows.
    writer.join();
    EXPECT_EQ(second.read([](store::Connection& db) { return store::count(db, "items"); }), 2);
}

// Every refusal of the database reaches the caller as the store's own error,
// with the database's reason in its text.
TEST(StoreError, DatabaseFailuresArriveAsTheStoresError) {
    // Each case below builds its own bad input. All share one directory, which removes them
    // afterwards.
    TempDir dir;
    const auto garbage = dir.path() / "garbage.sqlite";
    { std::ofstream(garbage) << std::string(4096, 'x'); }
    // Paths that cannot be looked at: no finding about a file, the opening's error.
    const auto dangling = dir.path() / "dangling.sqlite";
    // The target is never created, so the link dangles. The second link points at itself.
    fs::create_symlink(dir.path() / "elsewhere.sqlite", dangling);
    const auto loop = dir.path() / "loop.sqlite";
    fs::create_symlink(loop, loop);
    store::DatabaseQueue items;
    itemsMigrator().migrate(items);
    items.write([](store::Connection& db) { store::save(db, std::vector<Item>{{1, "a", "x", 0, 0}}); });

    struct Case {
        const char* what;
        std::function<void()> work;
        const char* reason;  // part of the message
        // Most failures are database refusals. Wrong file types and non-database files are
        // expected as damaged instead.
        store::StoreError::Kind kind = store::StoreError::Kind::database;
    };
    const Case cases[] = {
        {"a folder for a file", [&] { store::DatabaseQueue queue(dir.path()); itemsMigrator().migrate(queue); },
         "not a regular file", store::StoreError::Kind::damaged},
        {"a pipe for a file",
         [&] {
             const auto pipe = dir.path() / "pipe";
             // ASSERT_EQ inside this lambda only returns from the lambda, so a failed mkfifo shows
             // as the "no error" failure below.
             ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             store::DatabaseQueue queue(pipe);
         },
         "not a regular file", store::StoreError::Kind::damaged},
        {"a file in a folder that cannot hold one", [&] { store::DatabaseQueue queue("/proc/satellites.sqlite"); },
         "unable to open"},
        {"a file that is no database", [&] { store::DatabaseQueue queue(garbage); itemsMigrator().migrate(queue); },
         "not a database", store::StoreError::Kind::damaged},
        {"a link that leads nowhere", [&] { store::DatabaseQueue queue(dangling); }, "cannot read"},
        {"a link that leads to itself", [&] { store::DatabaseQueue queue(loop); }, "cannot read"},
        {"a statement that does not prepare",
         [&] { items.read([](store::Connection& db) { store::Query query(db, "SELECT * FROM missing"); }); },
         "no such table: missing"},
        {"a broken constraint",
         [&] { items.write([](store::Connection& db) { db.execute("INSERT INTO items VALUES (1, 'a', 'y', 0, 'z')"); }); },
         "UNIQUE constraint failed"},
        {"a NULL in a NOT NULL column",
         [&] { items.write([](store::Connection& db) { db.execute("UPDATE items SET label = NULL"); }); },
         "NOT NULL constraint failed"},
        // A double-quoted name never falls back to being a text value.
        {"an index on a missing column",
         [&] { items.write([](store::Connection& db) { store::createIndex(db, "idx_items_missing", "items", {"missing"}); }); },
         "no such column: missing"},
        {"a filter on a missing column",
         [&] { items.read([](store::Connection& db) { return store::count(db, "items", {store::Condition::equals("missing", std::string("missing"))}); }); },
         "no such column: missing"},
    };
    for (const auto& c : cases) {
        try {
            c.work();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const store::StoreError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what;
            // Only a fragment of the database's message is required, so extra context around it is
            // allowed.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
        }
    }
    // The links stay as they were, and nothing was made where one leads.
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_symlink(loop));
    // Opening through the dangling link must not create the file it points to.
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.sqlite"));
    // A date the text cannot hold fails the save, and the write keeps nothing of it.
    expectStoreError(store::StoreError::Kind::encoding, [&] {
        // 1e300 cannot be written as date text, so the second record fails to encode. Record 2,
        // saved just before it in the same write, is rolled back, and the count stays 1.
        items.write([](store::Connection& db) { store::save(db, std::vector<Item>{{2, "a", "x", 0, 0}, {3, "a", "x", 0, 1e300}}); });
    });
    EXPECT_EQ(items.read([](store::Connection& db) { return store::count(db, "items"); }), 1);
}

TEST(Connection, ChangeStampMovesWithEveryChangeFromAnyConnection) {
    TempDir dir;
    const auto file = dir.path() / "items.sqlite";
    store::DatabaseQueue first(file);
    itemsMigrator().migrate(first);
    store::DatabaseQueue second(file);
    const auto stamp = [&] { return first.read([](store::Connection& db) { return db.changeStamp(); }); };

    // Reading alone must not move the stamp.
    const auto quiet = stamp();
    EXPECT_EQ(stamp(), quiet);
    first.write([](store::Connection& db) { store::save(db, std::vector<Item>{{1, "a", "x", 0, 0}}); });
    const auto afterOwnWrite = stamp();
    EXPECT_NE(afterOwnWrite, quiet);
    // A commit from a different connection to the same file must also move the stamp that first
    // reads.
    second.write([](store::Connection& db) { store::save(db, std::vector<Item>{{2, "a", "y", 0, 0}}); });
    const auto afterOtherWrite = stamp();
    EXPECT_NE(afterOtherWrite, afterOwnWrite);
    // A schema change with no row changes moves it as well.
    second.write([](store::Connection& db) { db.execute("CREATE TABLE extra (x INTEGER)"); });
    EXPECT_NE(stamp(), afterOtherWrite);
}

// A check made of several reads sees one state of the file in a snapshot,
// though another connection commits between them (as another program makes
// a new file's table); a plain read sees each commit as it comes.
TEST(DatabaseQueue, ASnapshotSeesOneStateOfTheFile) {
    TempDir dir;
    const auto file = dir.path() / "items.sqlite";
    store::DatabaseQueue checker(file);  // write-ahead log: a commit need not wait for readers
    store::DatabaseQueue creator(file);
    // Whether the table is there before and after another connection makes it.
    const auto aroundItsMaking = [&](const std::string& table) {
        return [&creator, table](store::Connection& db) {
            const bool before = store::tableExists(db, table);
            creator.write([&](store::Connection& c) { c.execute("CREATE TABLE " + table + " (x INTEGER)"); });
            return std::pair{before, store::tableExists(db, table)};
        };
    };
    // Inside one snapshot, the table committed midway stays invisible: the result is (false,
    // false).
    EXPECT_EQ(checker.readSnapshot(aroundItsMaking("first")), std::pair(false, false));
    // A plain read sees creator's commit between its two checks: the result is (false, true).
    EXPECT_EQ(checker.read(aroundItsMaking("second")), std::pair(false, true));
    // Each snapshot begins anew: the next sees what was made meanwhile.
    EXPECT_TRUE(checker.readSnapshot([](store::Connection& db) { return store::tableExists(db, "first"); }));
}

// Misuse of the store is a caller's bug: it aborts with the check's text.
TEST(StoreDeathTest, MisuseAborts) {
    // The threadsafe style runs each death statement in a newly started copy of the test program,
    // instead of forking a process that may hold other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            store::Migrator migrator = itemsMigrator();
            migrator.registerMigration("v1_items", [](store::Connection&) {});
        },
        "Migrator: a migration identifier registered twice");
    EXPECT_DEATH(
        {
            store::DatabaseQueue queue;
            queue.write([](store::Connection& db) { store::createTable(db, {"empty", {}, {}}); });
        },
        "createTable: a table needs at least one column");
    EXPECT_DEATH(
        {
            store::DatabaseQueue queue;
            queue.write([](store::Connection& db) { store::RecordSaver saver(db, "items", {}); });
        },
        "RecordSaver: saving needs a primary key");
    EXPECT_DEATH(
        {
            store::DatabaseQueue queue;
            itemsMigrator().migrate(queue);
            queue.write([](store::Connection& db) {
                const std::string label = "no key";
                store::RowEncoder encoder;
                encoder.put("label", label);
                // The key names id, but the encoder holds only label, so the saver has no key
                // value to match rows by.
                store::RecordSaver(db, "items", {"id"}).save(encoder);
            });
        },
        "RecordSaver: a record lacks a key column");
}
