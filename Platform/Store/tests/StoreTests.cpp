#include "Store/DatabaseQueue.hpp"
#include "Store/DateText.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include "TestSupport/TempDir.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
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
    static const std::vector<std::string>& primaryKey() {
        static const std::vector<std::string> key{"id", "tag"};
        return key;
    }
    void encode(store::RowEncoder& e) const {
        e.put("id", id);
        e.put("tag", tag);
        e.put("label", label);
        e.put("weight", weight);
        e.putDate("stamp", stamp);
    }
    static Item decode(const store::Row& r) {
        return {r.int64("id"), r.text("tag"), r.text("label"), r.real("weight"), r.date("stamp")};
    }
    bool operator==(const Item&) const = default;
};

void createItems(SQLite::Database& db) {
    store::createTable(db, {"items",
                            {{"id", "INTEGER"},
                             {"tag", "TEXT"},
                             {"label", "TEXT"},
                             {"weight", "DOUBLE"},
                             {"stamp", "DATETIME"}},
                            {"id", "tag"}});
    store::createIndex(db, "idx_items_label", "items", {"label"});
}

store::Migrator itemsMigrator(int* runs = nullptr) {
    store::Migrator migrator;
    migrator.registerMigration("v1_items", [runs](SQLite::Database& db) {
        if (runs) ++*runs;
        createItems(db);
    });
    return migrator;
}

using testsupport::TempDir;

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
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e13, -1e12})
        EXPECT_THROW(store::formatDate(bad), std::invalid_argument) << bad;
    for (const char* text : {"", "2023-11-14 22:13:20.", "2023-02-30 00:00:00.000", "2023-11-14 24:00:00",
                             "2023-11-14 22:13:20.12x", "2023/11/14", "0000-01-01 00:00:00", "abc"})
        EXPECT_FALSE(store::parseDate(text)) << text;
    EXPECT_EQ(store::parseDate("2023-11-14"), 1699920000.0);
    EXPECT_EQ(store::parseDate("2023-11-14T22:13"), 1699999980.0);
}

TEST(Migrator, AppliesEachStepOnceAndRecordsIt) {
    TempDir dir;
    const auto file = dir.path() / "items.sqlite";
    int runs = 0;
    {
        store::DatabaseQueue queue(file);
        auto migrator = itemsMigrator(&runs);
        migrator.migrate(queue);
        migrator.migrate(queue);
        queue.write([](SQLite::Database& db) { store::save(db, std::vector<Item>{{1, "a", "x", 1.0, 0.0}}); });
    }
    store::DatabaseQueue reopened(file);
    auto migrator = itemsMigrator(&runs);
    migrator.registerMigration("v2_extra", [&](SQLite::Database& db) { ++runs; });
    migrator.migrate(reopened);
    EXPECT_EQ(runs, 2);  // v1 once, v2 once
    EXPECT_EQ(store::Migrator::appliedIdentifiers(reopened), (std::vector<std::string>{"v1_items", "v2_extra"}));
    EXPECT_EQ(reopened.read([](SQLite::Database& db) { return store::count(db, "items"); }), 1);
    EXPECT_THROW(migrator.registerMigration("v1_items", [](SQLite::Database&) {}), std::invalid_argument);
}

TEST(Migrator, FailingStepLeavesNothingBehind) {
    store::DatabaseQueue queue;
    store::Migrator migrator;
    migrator.registerMigration("v1_items", createItems);
    migrator.registerMigration("v2_broken", [](SQLite::Database& db) { db.exec("CREATE TABLE oops (syntax"); });
    EXPECT_THROW(migrator.migrate(queue), SQLite::Exception);
    EXPECT_TRUE(store::Migrator::appliedIdentifiers(queue).empty());
    EXPECT_FALSE(queue.read([](SQLite::Database& db) { return db.tableExists("items"); }));
}

TEST(Records, SaveUpdatesByPrimaryKeyElseInserts) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const Item first{7, "a", "first", 1.5, 1000.25};
    const Item second{7, "a", "second", 2.5, 2000.5};
    const Item otherTag{7, "b", "other", 3.0, 3000.0};
    queue.write([&](SQLite::Database& db) { store::save(db, std::vector<Item>{first}); });
    queue.write([&](SQLite::Database& db) { store::save(db, std::vector<Item>{second, otherTag}); });
    auto items = queue.read([](SQLite::Database& db) { return store::fetch<Item>(db, {}); });
    std::sort(items.begin(), items.end(), [](auto& l, auto& r) { return l.tag < r.tag; });
    EXPECT_EQ(items, (std::vector<Item>{second, otherTag}));
    // The update keeps the row's identity: no delete-and-insert.
    EXPECT_EQ(queue.read([](SQLite::Database& db) { return db.execAndGet("SELECT rowid FROM items WHERE tag='a'").getInt64(); }), 1);
}

TEST(Records, FiltersBindTheirValues) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const std::vector<Item> items{{1, "a", "Starlink-1", 0, 0}, {2, "a", "STARLINK-2", 0, 0}, {3, "b", "x'; DROP TABLE items; --", 0, 5.5}};
    queue.write([&](SQLite::Database& db) { store::save(db, items); });
    queue.read([&](SQLite::Database& db) {
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::like("label", "%starlink%")}).size(), 2u);
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::like("label", "%")}).size(), 3u);
        EXPECT_EQ(store::fetch<Item>(db, {store::Condition::equals("label", items[2].label)}), std::vector<Item>{items[2]});
        EXPECT_EQ(store::count(db, "items", {store::Condition::equals("tag", std::string("a"))}), 2);
        EXPECT_EQ(store::count(db, "items", {store::Condition::equals("tag", std::string("a")),
                                             store::Condition::equals("id", int64_t{2})}), 1);
        EXPECT_EQ(store::maximumText(db, "items", "stamp"), "1970-01-01 00:00:05.500");
        EXPECT_EQ(store::maximumText(db, "items", "stamp", {store::Condition::equals("tag", std::string("z"))}),
                  std::nullopt);
    });
    EXPECT_EQ(queue.write([](SQLite::Database& db) { return store::deleteAll(db, "items"); }), 3);
}

TEST(Records, FailedWriteRollsBackEveryRecordOfTheCall) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    const std::vector<Item> good{{1, "a", "one", 0, 0}};
    queue.write([&](SQLite::Database& db) { store::save(db, good); });
    const std::vector<Item> batch{{2, "a", "two", 0, 0}, {1, "a", "changed", 0, 0}};
    EXPECT_THROW(queue.write([&](SQLite::Database& db) {
        store::save(db, batch);
        throw std::runtime_error("disk full");
    }), std::runtime_error);
    EXPECT_EQ(queue.read([](SQLite::Database& db) { return store::fetch<Item>(db); }), good);
}

TEST(Records, DecodingChecksKindsByName) {
    store::DatabaseQueue queue;
    itemsMigrator().migrate(queue);
    queue.write([](SQLite::Database& db) { db.exec("INSERT INTO items VALUES (1, 'a', 'l', 'heavy', '2020-01-01 00:00:00.000')"); });
    EXPECT_THROW(queue.read([](SQLite::Database& db) { return store::fetch<Item>(db); }), store::DecodingError);
    queue.write([](SQLite::Database& db) { db.exec("UPDATE items SET weight = 2, stamp = 'yesterday'"); });
    EXPECT_THROW(queue.read([](SQLite::Database& db) { return store::fetch<Item>(db); }), store::DecodingError);
    // Column order in the file does not matter, only names.
    queue.write([](SQLite::Database& db) {
        db.exec("CREATE TABLE shuffled (stamp DATETIME, label TEXT, weight DOUBLE, tag TEXT, id INTEGER)");
        db.exec("INSERT INTO shuffled VALUES ('2020-01-01 00:00:00.000', 'l', 2, 'a', 1)");
    });
    queue.read([](SQLite::Database& db) {
        store::Query q(db, "SELECT * FROM shuffled");
        const store::ColumnIndex index(q.handle());
        ASSERT_TRUE(q.step());
        EXPECT_EQ(Item::decode(store::Row(q.handle(), index)), (Item{1, "a", "l", 2.0, 1577836800.0}));
        EXPECT_FALSE(q.step());
    });
}

TEST(DatabaseQueue, SecondProcessWaitsForTheWriteLock) {
    TempDir dir;
    const auto file = dir.path() / "shared.sqlite";
    store::DatabaseQueue first(file);
    itemsMigrator().migrate(first);
    store::DatabaseQueue second(file);
    itemsMigrator().migrate(second);

    std::atomic<bool> holding{false};
    std::thread writer([&] {
        first.write([&](SQLite::Database& db) {
            store::save(db, std::vector<Item>{{1, "a", "first", 0, 0}});
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    });
    while (!holding) std::this_thread::yield();
    // Without the busy time-out this would fail at once with "database is locked".
    second.write([](SQLite::Database& db) { store::save(db, std::vector<Item>{{2, "a", "second", 0, 0}}); });
    writer.join();
    EXPECT_EQ(second.read([](SQLite::Database& db) { return store::count(db, "items"); }), 2);
}
