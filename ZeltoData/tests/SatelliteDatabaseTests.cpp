#include "ZeltoData/SatelliteDatabase.hpp"

#include "DataFixture.hpp"

#include "Store/DatabaseQueue.hpp"
#include "Store/DateText.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/DamagedDatabase.hpp"
#include "TestSupport/NormalUser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

using namespace zelto;
using namespace testsupport;

namespace {

// A catalogue of some thousand rows, closed, with one page in the middle of
// the file overwritten.
void writeDamagedCatalogue(const std::filesystem::path& file) {
    {
        // The database sits in its own scope, so its connection is closed before the page is
        // overwritten.
        SatelliteDatabase db(file);
        std::vector<SatelliteRecord> rows;
        // 2000 rows make the file span many pages, so damageMiddlePage has a middle page to hit.
        for (int i = 1; i <= 2000; ++i) rows.emplace_back(elements("SAT " + std::to_string(i), i), "active", Date{});
        db.insertOrUpdate(rows);
    }
    // ASSERT inside a void helper returns only from the helper; the calling test keeps running
    // after a failure here.
    ASSERT_TRUE(damageMiddlePage(file));
}

std::string journalMode(SatelliteDatabase& db) {
    return db.dbQueue().read([](platform::store::Connection& c) {
        platform::store::Query query(c, "PRAGMA journal_mode");
        query.step();
        return query.row().text("journal_mode");
    });
}

// Each entry is name@group and the list is sorted, so comparisons ignore row order and still tell
// the same name in two groups apart.
std::vector<std::string> namesOf(std::vector<SatelliteRecord> rows) {
    std::vector<std::string> names;
    for (auto& r : rows) names.push_back(r.name + "@" + r.groupID);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SatelliteRecord, CarriesEveryElementFieldBothWays) {
    const TLEElements e = elements("ISS (ZARYA)", 25544);
    // Round trip: a record built from elements must give the same elements back, and it keeps the
    // group and stamp it was given.
    const SatelliteRecord record(e, "stations", Date{1000.0});
    EXPECT_EQ(record.groupID, "stations");
    EXPECT_EQ(record.lastUpdated, Date{1000.0});
    EXPECT_EQ(record.epochDate, e.epoch);
    EXPECT_EQ(record.toTLEElements(), e);
}

TEST(SatelliteDatabase, SchemaAsFiled) {
    SatelliteDatabase db;
    db.dbQueue().read([](platform::store::Connection& c) {
        using platform::store::Query;
        // notnull and unique are SQLite keywords, so they are quoted and renamed. A pk value above
        // zero gives the column's place in the primary key, which here is noradID first, then
        // groupID.
        Query columns(c, "SELECT name, type, \"notnull\" AS required, pk FROM pragma_table_info('satellites') ORDER BY cid");
        std::string described;
        while (columns.step()) {
            const auto& r = columns.row();
            described += r.text("name") + ":" + r.text("type") + ":" + std::to_string(r.int64("required")) + ":" +
                         std::to_string(r.int64("pk")) + " ";
        }
        EXPECT_EQ(described,
                  "noradID:INTEGER:1:1 name:TEXT:1:0 line1:TEXT:1:0 line2:TEXT:1:0 epochDate:DATETIME:1:0 "
                  "inclination:DOUBLE:1:0 raan:DOUBLE:1:0 eccentricity:DOUBLE:1:0 argOfPerigee:DOUBLE:1:0 "
                  "meanAnomaly:DOUBLE:1:0 meanMotion:DOUBLE:1:0 bstar:DOUBLE:1:0 epochYear:INTEGER:1:0 "
                  "epochDay:DOUBLE:1:0 groupID:TEXT:1:2 lastUpdated:DATETIME:1:0 ");
        // origin 'c' keeps only indexes made by CREATE INDEX; the automatic index behind the
        // composite primary key is left out.
        Query indexes(c, "SELECT name, \"unique\" AS isUnique FROM pragma_index_list('satellites') WHERE origin = 'c' ORDER BY name");
        std::string listed;
        while (indexes.step())
            listed += indexes.row().text("name") + ":" + std::to_string(indexes.row().int64("isUnique")) + " ";
        EXPECT_EQ(listed, "idx_satellites_groupID:0 idx_satellites_name:0 ");
        // Each index covers its one column.
        Query covered(c, "SELECT il.name AS indexName, ii.name AS columnName FROM pragma_index_list('satellites') AS il, "
                         "pragma_index_info(il.name) AS ii WHERE il.origin = 'c' ORDER BY il.name, ii.seqno");
        std::string columnsOf;
        while (covered.step()) columnsOf += covered.row().text("indexName") + ":" + covered.row().text("columnName") + " ";
        EXPECT_EQ(columnsOf, "idx_satellites_groupID:groupID idx_satellites_name:name ");
    });
}

TEST(SatelliteDatabase, SavesReplaceByNoradAndGroup) {
    SatelliteDatabase db;
    const auto first = elements("SAT A", 11111, 100.25);
    const auto newer = elements("SAT A", 11111, 101.75);
    // Both saves share NORAD 11111 and group gps-ops, so the second one replaces the first and the
    // count stays at 1.
    db.insertOrUpdate({SatelliteRecord(first, "gps-ops", Date{100.0})});
    db.insertOrUpdate({SatelliteRecord(newer, "gps-ops", Date{200.0})});
    ASSERT_EQ(db.count(), 1);
    const auto row = db.fetch("gps-ops").at(0);
    EXPECT_EQ(row.toTLEElements(), newer);
    EXPECT_EQ(row.lastUpdated, Date{200.0});
    // The same elements under another group form a new key, so a second row is added.
    db.insertOrUpdate({SatelliteRecord(newer, "active", Date{200.0})});
    EXPECT_EQ(db.count(), 2);
    // Groups are matched by their exact text, so a different spelling of the same group finds
    // nothing.
    EXPECT_TRUE(db.fetch("gpsOperational").empty());
    // Dates come back to the millisecond.
    EXPECT_EQ(row.epochDate, first.epoch + 1.5 * 86400.0);
}

TEST(SatelliteDatabase, LastSyncDateIsTheNewestStampToTheMillisecond) {
    SatelliteDatabase db;
    // A group with no rows has no last sync date and an empty list of stamps.
    EXPECT_EQ(db.lastSyncDate("weather"), std::nullopt);
    EXPECT_TRUE(db.syncDates("weather").empty());
    const Date stamp{806000000.123};
    // Group C is active and has the newest stamp, stamp + 99, but it must not count for weather.
    // The stamp of B and D appears twice and collapses into one entry.
    db.insertOrUpdate({SatelliteRecord(elements("A", 1), "weather", stamp - 10.0),
                       SatelliteRecord(elements("B", 2), "weather", stamp),
                       SatelliteRecord(elements("D", 4), "weather", stamp),
                       SatelliteRecord(elements("C", 3), "active", stamp + 99.0)});
    const auto last = db.lastSyncDate("weather");
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->timeIntervalSinceReferenceDate, stamp.timeIntervalSinceReferenceDate, 1e-6);
    // Compares the text forms so that a stamp ending in .123 s survives storage without rounding
    // to the next millisecond.
    EXPECT_EQ(platform::store::formatDate(last->unixTime()), platform::store::formatDate(stamp.unixTime()));
    // Every stamp of the group once, whatever the number of its rows.
    auto stamps = db.syncDates("weather");
    std::sort(stamps.begin(), stamps.end());
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_NEAR(stamps[0].timeIntervalSinceReferenceDate, stamp.timeIntervalSinceReferenceDate - 10.0, 1e-6);
    EXPECT_EQ(stamps[1], *last);
}

TEST(SatelliteDatabase, SearchMatchesSubstringsWithoutCase) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("STARLINK-1007", 44713), "starlink", Date{}),
                       SatelliteRecord(elements("STARLINK-1007", 44713), "active", Date{}),
                       SatelliteRecord(elements("ONEWEB-0012", 44057), "active", Date{}),
                       SatelliteRecord(elements("NOAA 19", 33591), "weather", Date{})});
    EXPECT_EQ(namesOf(db.search("starlink")), (std::vector<std::string>{"STARLINK-1007@active", "STARLINK-1007@starlink"}));
    // The test expects "%" to match all four rows and "_" to match the space in "NOAA 19", so the
    // search term's wildcard characters take part in the match.
    EXPECT_EQ(db.search("%").size(), 4u);
    EXPECT_EQ(namesOf(db.search("NOAA_1")), std::vector<std::string>{"NOAA 19@weather"});
    // The term is bound, not spliced in: the statement finds nothing, and the count that follows
    // shows no row was deleted.
    EXPECT_TRUE(db.search("'; DELETE FROM satellites; --").empty());
    EXPECT_EQ(db.count(), 4);
    db.deleteAll();
    EXPECT_EQ(db.count(), 0);
}

TEST(SatelliteDatabase, CountsAGroupsRows) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("A", 1), "weather", Date{}), SatelliteRecord(elements("B", 2), "weather", Date{}),
                       SatelliteRecord(elements("A", 1), "active", Date{})});
    EXPECT_EQ(db.count("weather"), 2);
    EXPECT_EQ(db.count("active"), 1);
    EXPECT_EQ(db.count("gps-ops"), 0);
    // The group is a bound value: no text of it reaches the statement.
    EXPECT_EQ(db.count("weather' OR '1'='1"), 0);
    // Unlike search, count compares the group exactly, so "%" matches no group.
    EXPECT_EQ(db.count("%"), 0);
    EXPECT_EQ(db.count(), 3);
}

// One row that does not decode is passed over, counted, and never hides the
// others; the next save for its NORAD number and group replaces it.
TEST(SatelliteDatabase, RowsThatDoNotDecodeArePassedOverUntilASaveReplacesThem) {
    struct Case {
        const char* what;
        const char* spoil;  // run on the row of NORAD 2
        bool replaceable;   // a save for NORAD 2 puts it right
    };
    const Case cases[] = {
        {"a text NORAD number", "UPDATE satellites SET noradID = 'two' WHERE noradID = 2", false},
        {"a NULL name", "UPDATE satellites SET name = NULL WHERE noradID = 2", true},
        {"an unreadable epoch", "UPDATE satellites SET epochDate = 'the day after' WHERE noradID = 2", true},
        {"an unreadable stamp, newer than any date as text", "UPDATE satellites SET lastUpdated = 'soon' WHERE noradID = 2", true},
        {"a text inclination", "UPDATE satellites SET inclination = 'steep' WHERE noradID = 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "satellites.sqlite";
        // A catalogue from a program that did not insist on NOT NULL.
        platform::store::DatabaseQueue(file).write([](platform::store::Connection& db) {
            db.execute("CREATE TABLE satellites (noradID INTEGER, name TEXT, line1 TEXT, line2 TEXT, epochDate DATETIME, "
                       "inclination DOUBLE, raan DOUBLE, eccentricity DOUBLE, argOfPerigee DOUBLE, meanAnomaly DOUBLE, "
                       "meanMotion DOUBLE, bstar DOUBLE, epochYear INTEGER, epochDay DOUBLE, groupID TEXT, "
                       "lastUpdated DATETIME, PRIMARY KEY (noradID, groupID))");
        });
        SatelliteDatabase db(file);
        const Date stamp{806000000.0};
        const std::vector<SatelliteRecord> rows{SatelliteRecord(elements("A", 1), "weather", stamp),
                                                SatelliteRecord(elements("B", 2), "weather", stamp),
                                                SatelliteRecord(elements("C", 3), "weather", stamp)};
        db.insertOrUpdate(rows);
        // The spoiling UPDATE runs on the live connection after the good save, so the row of NORAD
        // 2 is broken only in storage.
        db.dbQueue().write([&](platform::store::Connection& conn) { conn.execute(c.spoil); });

        EXPECT_EQ(namesOf(db.fetch("weather")), (std::vector<std::string>{"A@weather", "C@weather"}));
        EXPECT_EQ(namesOf(db.fetchAll()), (std::vector<std::string>{"A@weather", "C@weather"}));
        EXPECT_EQ(namesOf(db.search("")), (std::vector<std::string>{"A@weather", "C@weather"}));
        // The filter is given only NORAD numbers. NORAD 3 is filtered out, and row 2 is counted as
        // undecodable rather than returned, giving one record and undecodable = 1.
        const auto wanted = db.fetch("weather", [](int64_t norad) { return norad != 3; });
        EXPECT_EQ(namesOf(wanted.records), std::vector<std::string>{"A@weather"});
        EXPECT_EQ(wanted.undecodable, 1);
        // Even when the stamp is spoiled to 'soon', the newest stamp stays the good one, so an
        // unreadable stamp is skipped rather than taken as the maximum.
        EXPECT_EQ(db.lastSyncDate("weather"), stamp);
        EXPECT_EQ(db.syncDates("weather"), std::vector<Date>{stamp});

        // The save uses the same key (2, weather). It overwrites the spoiled row unless the spoil
        // changed the key itself.
        db.insertOrUpdate({rows[1]});
        const std::vector<std::string> healed{"A@weather", "B@weather", "C@weather"};
        if (c.replaceable) {
            EXPECT_EQ(namesOf(db.fetch("weather")), healed);
            EXPECT_EQ(db.count("weather"), 3);
        } else {
            // The spoiled row keeps its own key; the save adds the good one beside it.
            EXPECT_EQ(namesOf(db.fetch("weather")), healed);
            // In the 'two' case the key changed, so the broken row remains beside the new one and
            // is still counted.
            EXPECT_EQ(db.fetch("weather", [](int64_t) { return true; }).undecodable, 1);
        }
    }
}

TEST(SatelliteDatabase, FailedSaveKeepsNoneOfTheCall) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("KEPT", 1), "active", Date{})});
    auto bad = SatelliteRecord(elements("BAD", 3), "active", Date{});
    // A NaN epoch cannot be encoded, so the third record makes the whole call fail after the first
    // two were staged.
    bad.epochDate = Date{std::nan("")};
    try {
        db.insertOrUpdate({SatelliteRecord(elements("NEW", 2), "active", Date{}),
                           SatelliteRecord(elements("CHANGED", 1), "active", Date{}), bad});
        ADD_FAILURE() << "a date the catalogue cannot hold was saved";
    } catch (const platform::store::StoreError& error) {
        EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::encoding) << error.what();
    }
    // Neither the new row 2 nor the change to row 1 survives, which shows the call ran as one
    // transaction.
    EXPECT_EQ(namesOf(db.fetchAll()), std::vector<std::string>{"KEPT@active"});
}

// However many savers try, the seed fills an empty catalogue once, and the
// new file then reads and writes through its write-ahead log.
TEST(SatelliteDatabase, SeedFillsOnlyAnEmptyCatalogue) {
    TempDir dir;
    const auto file = dir.path() / "satellites.sqlite";
    SatelliteDatabase first(file);
    // Both databases hold the same file, so the second sees the rows the first seeds.
    SatelliteDatabase second(file);  // opened before either seeds
    EXPECT_NE(journalMode(first), "wal");
    // Seeding a new file also moves it to the write-ahead log, as the next check shows.
    EXPECT_TRUE(first.seedIfEmpty({SatelliteRecord(elements("A", 1), "active", Date{}),
                                   SatelliteRecord(elements("B", 2), "active", Date{})}));
    EXPECT_EQ(journalMode(first), "wal");
    EXPECT_FALSE(second.seedIfEmpty({SatelliteRecord(elements("C", 3), "active", Date{})}));
    // An empty seed does not count as filling the catalogue, even when the catalogue is empty.
    EXPECT_FALSE(first.seedIfEmpty({}));
    EXPECT_EQ(namesOf(second.fetchAll()), (std::vector<std::string>{"A@active", "B@active"}));

    SatelliteDatabase empty;
    EXPECT_FALSE(empty.seedIfEmpty({}));
    EXPECT_EQ(empty.count(), 0);
}

// A catalogue as an earlier version of the program left it: a rollback
// journal and 4 KiB pages, its table, indexes and bookkeeping made by hand.
// It opens as it is and reads; opened where it can be written it takes the
// write-ahead log, and where it cannot (as a normal user) it stays as it was,
// to the byte.
TEST(SatelliteDatabase, CatalogueWrittenTheOldWayOpensAndReads) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto folder = dir.path() / "writable";
    const auto file = folder / "satellites.sqlite";
    fs::create_directory(folder);
    const std::vector<SatelliteRecord> rows{SatelliteRecord(elements("ISS (ZARYA)", 25544), "stations", Date{806000000.0}),
                                            SatelliteRecord(elements("NOAA 19", 33591), "weather", Date{806000000.0}),
                                            SatelliteRecord(elements("NOAA 19", 33591), "active", Date{806000000.0})};
    {
        // whenAsked keeps the rollback journal, and page_size is set before the first table
        // exists, so the file keeps its 4 KiB pages.
        platform::store::DatabaseQueue older(file, platform::store::DatabaseQueue::LogSwitch::whenAsked);
        older.read([](platform::store::Connection& db) { db.execute("PRAGMA page_size = 4096"); });
        older.write([&](platform::store::Connection& db) {
            db.execute("CREATE TABLE satellites (noradID INTEGER NOT NULL, name TEXT NOT NULL, line1 TEXT NOT NULL, "
                       "line2 TEXT NOT NULL, epochDate DATETIME NOT NULL, inclination DOUBLE NOT NULL, raan DOUBLE NOT NULL, "
                       "eccentricity DOUBLE NOT NULL, argOfPerigee DOUBLE NOT NULL, meanAnomaly DOUBLE NOT NULL, "
                       "meanMotion DOUBLE NOT NULL, bstar DOUBLE NOT NULL, epochYear INTEGER NOT NULL, epochDay DOUBLE NOT NULL, "
                       "groupID TEXT NOT NULL, lastUpdated DATETIME NOT NULL, PRIMARY KEY (noradID, groupID))");
            db.execute("CREATE INDEX idx_satellites_groupID ON satellites (groupID)");
            db.execute("CREATE INDEX idx_satellites_name ON satellites (name)");
            db.execute("CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
            db.execute("INSERT INTO store_migrations VALUES ('v1_createSatellites')");
            // Rows are written with the store's own save, so they decode exactly as the
            // catalogue's own rows do.
            platform::store::save(db, rows);
        });
    }
    // 4 KiB pages, read and written with a rollback journal (format 1).
    ASSERT_EQ(readFile(file).substr(16, 4), std::string("\x10\x00\x01\x01", 4));
    ASSERT_FALSE(fs::exists(file.string() + "-wal"));

    // Read-only first, from a copy in a folder the normal user may not change.
    const auto readOnlyFolder = dir.path() / "read-only";
    const auto copy = readOnlyFolder / "satellites.sqlite";
    fs::create_directory(readOnlyFolder);
    fs::copy_file(file, copy);
    const std::string bytes = readFile(copy);
    giveToNormalUser(readOnlyFolder);
    // The parent folder must be traversable for the normal user, and the 0555 folder leaves no
    // room for journal or WAL files beside the copy.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(readOnlyFolder.c_str(), 0555), 0);
    // The report is empty when root cannot be given up; otherwise it holds the text of any
    // failures, empty when all checks pass.
    const auto report = runAsNormalUser([&] {
        std::string failures;
        SatelliteDatabase db(copy);
        if (!db.isReadOnly()) failures += "not read-only\n";
        if (!db.hasRows()) failures += "no rows\n";
        const auto names = namesOf(db.fetchAll());
        if (names != std::vector<std::string>{"ISS (ZARYA)@stations", "NOAA 19@active", "NOAA 19@weather"})
            failures += "read " + ::testing::PrintToString(names) + "\n";
        if (db.count("weather") != 1) failures += "the group's rows not counted\n";
        // When the file cannot be written, the journal mode stays "delete" instead of switching to
        // "wal".
        if (journalMode(db) != "delete") failures += "journal " + journalMode(db) + "\n";
        return failures;
    });
    // Write access is given back so the folder's contents can be changed or removed again.
    ASSERT_EQ(::chmod(readOnlyFolder.c_str(), 0755), 0);
    if (report) {
        EXPECT_EQ(*report, "");
        EXPECT_TRUE(readFile(copy) == bytes) << "the read-only catalogue changed";
        // Only the copy remains in the folder: no -wal, -shm or journal file was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(readOnlyFolder), fs::directory_iterator()), 1);
    } else {
        ADD_FAILURE() << "root cannot be given up: the read-only opening was not tried";
    }

    SatelliteDatabase db(file);
    EXPECT_FALSE(db.isReadOnly());
    EXPECT_EQ(namesOf(db.fetchAll()), (std::vector<std::string>{"ISS (ZARYA)@stations", "NOAA 19@active", "NOAA 19@weather"}));
    EXPECT_EQ(db.fetch("stations").at(0).toTLEElements(), rows[0].toTLEElements());
    // Writable, so the opening switches the file to the write-ahead log.
    EXPECT_EQ(journalMode(db), "wal");
    db.dbQueue().read([](platform::store::Connection& c) {
        platform::store::Query query(c, "PRAGMA page_size");
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.row().int64("page_size"), 4096);  // a file keeps its pages
    });
    db.insertOrUpdate({SatelliteRecord(elements("TIANHE", 48274), "stations", Date{806000100.0})});
    EXPECT_EQ(db.count("stations"), 2);
    // The hand-written record of the migration is honoured: it is not applied again, and none is
    // added.
    EXPECT_EQ(platform::store::Migrator::appliedIdentifiers(db.dbQueue()), std::vector<std::string>{"v1_createSatellites"});
}

TEST(SatelliteDatabase, ReopeningAMigratedFileKeepsItsRows) {
    TempDir dir;
    const auto file = dir.path() / "satellites.sqlite";
    { SatelliteDatabase(file).insertOrUpdate({SatelliteRecord(elements("A", 1), "active", Date{5.0})}); }
    SatelliteDatabase reopened(file);
    EXPECT_EQ(reopened.count(), 1);
    // A second opening applies nothing new, and the rows written before survive.
    EXPECT_EQ(platform::store::Migrator::appliedIdentifiers(reopened.dbQueue()),
              std::vector<std::string>{"v1_createSatellites"});
}

// Files that are no usable catalogue fail the opening with a kind that says
// why, so the caller can tell them from a catalogue it merely cannot reach.
TEST(SatelliteDatabase, UnopenableFileThrowsItsKind) {
    using Kind = platform::store::StoreError::Kind;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> prepare;
        Kind kind;
    };
    // Builds the preparer that runs the given SQL on a fresh file through a plain queue, with no
    // catalogue schema set up first.
    const auto foreign = [](const char* schema) {
        return [schema](const std::filesystem::path& file) {
            platform::store::DatabaseQueue(file).write([&](platform::store::Connection& db) { db.execute(schema); });
        };
    };
    const Case cases[] = {
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, Kind::damaged},
        {"a file that is no database", [](const std::filesystem::path& file) { std::ofstream(file) << std::string(4096, 'x'); },
         Kind::damaged},
        {"a damaged page", [](const std::filesystem::path& file) { writeDamagedCatalogue(file); }, Kind::damaged},
        {"a satellites table of another layout", foreign("CREATE TABLE satellites (id INTEGER PRIMARY KEY, tle TEXT)"),
         Kind::layout},
        {"a view in place of the table", foreign("CREATE VIEW satellites AS SELECT 1 AS noradID"), Kind::layout},
        // Another program's bookkeeping: the migration was recorded, so
        // only the check of the columns can tell.
        {"a recorded migration over another layout",
         foreign("CREATE TABLE satellites (id INTEGER PRIMARY KEY, tle TEXT); "
                 "CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY); "
                 "INSERT INTO store_migrations VALUES ('v1_createSatellites')"),
         Kind::layout},
        {"bookkeeping of another layout", foreign("CREATE TABLE store_migrations (version INTEGER)"), Kind::layout},
        // The migration would not run again: every read would fail.
        {"the migration recorded without its table",
         foreign("CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY); "
                 "INSERT INTO store_migrations VALUES ('v1_createSatellites')"),
         Kind::layout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "satellites.sqlite";
        // Each case gets a fresh folder, so no file left by one case spoils the next.
        c.prepare(file);
        try {
            SatelliteDatabase db(file);
            ADD_FAILURE() << "opened";
        } catch (const platform::store::StoreError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
}

TEST(SatelliteRecord, StorableOnlyWithFiniteNumbersAndDates) {
    auto e = elements("A", 1);
    EXPECT_TRUE(isStorable(e));
    auto nanInclination = e;
    nanInclination.inclination = std::nan("");
    EXPECT_FALSE(isStorable(nanInclination));
    auto farEpoch = e;
    // 1e300 s is finite but far outside any date the store can format, so the elements are not
    // storable.
    farEpoch.epoch = Date{1e300};
    EXPECT_FALSE(isStorable(farEpoch));
}
