#include "ZeltoData/SatelliteDatabase.hpp"

#include "DataFixture.hpp"

#include "Store/DateText.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

using namespace zelto;
using namespace testsupport;

namespace {

std::vector<std::string> namesOf(std::vector<SatelliteRecord> rows) {
    std::vector<std::string> names;
    for (auto& r : rows) names.push_back(r.name + "@" + r.groupID);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SatelliteRecord, CarriesEveryElementFieldBothWays) {
    const TLEElements e = elements("ISS (ZARYA)", 25544);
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
    db.insertOrUpdate({SatelliteRecord(first, "gps-ops", Date{100.0})});
    db.insertOrUpdate({SatelliteRecord(newer, "gps-ops", Date{200.0})});
    ASSERT_EQ(db.count(), 1);
    const auto row = db.fetch("gps-ops").at(0);
    EXPECT_EQ(row.toTLEElements(), newer);
    EXPECT_EQ(row.lastUpdated, Date{200.0});
    db.insertOrUpdate({SatelliteRecord(newer, "active", Date{200.0})});
    EXPECT_EQ(db.count(), 2);
    EXPECT_TRUE(db.fetch("gpsOperational").empty());
    // Dates come back to the millisecond.
    EXPECT_EQ(row.epochDate, first.epoch + 1.5 * 86400.0);
}

TEST(SatelliteDatabase, LastSyncDateIsTheNewestStampToTheMillisecond) {
    SatelliteDatabase db;
    EXPECT_EQ(db.lastSyncDate("weather"), std::nullopt);
    const Date stamp{806000000.123};
    db.insertOrUpdate({SatelliteRecord(elements("A", 1), "weather", stamp - 10.0),
                       SatelliteRecord(elements("B", 2), "weather", stamp),
                       SatelliteRecord(elements("C", 3), "active", stamp + 99.0)});
    const auto last = db.lastSyncDate("weather");
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->timeIntervalSinceReferenceDate, stamp.timeIntervalSinceReferenceDate, 1e-6);
    EXPECT_EQ(platform::store::formatDate(last->unixTime()), platform::store::formatDate(stamp.unixTime()));
}

TEST(SatelliteDatabase, SearchMatchesSubstringsWithoutCase) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("STARLINK-1007", 44713), "starlink", Date{}),
                       SatelliteRecord(elements("STARLINK-1007", 44713), "active", Date{}),
                       SatelliteRecord(elements("ONEWEB-0012", 44057), "active", Date{}),
                       SatelliteRecord(elements("NOAA 19", 33591), "weather", Date{})});
    EXPECT_EQ(namesOf(db.search("starlink")), (std::vector<std::string>{"STARLINK-1007@active", "STARLINK-1007@starlink"}));
    EXPECT_EQ(db.search("%").size(), 4u);
    EXPECT_EQ(namesOf(db.search("NOAA_1")), std::vector<std::string>{"NOAA 19@weather"});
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
    EXPECT_EQ(db.count("%"), 0);
    EXPECT_EQ(db.count(), 3);
}

TEST(SatelliteDatabase, StampThatIsNoDateFailsAsDecoding) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("A", 1), "weather", Date{})});
    db.dbQueue().write([](platform::store::Connection& c) { c.execute("UPDATE satellites SET lastUpdated = 'soon'"); });
    for (const auto& read : std::vector<std::function<void()>>{[&] { db.lastSyncDate("weather"); }, [&] { db.fetch("weather"); }}) {
        try {
            read();
            ADD_FAILURE() << "read a stamp that is no date";
        } catch (const platform::store::StoreError& error) {
            EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::decoding) << error.what();
        }
    }
}

TEST(SatelliteDatabase, FailedSaveKeepsNoneOfTheCall) {
    SatelliteDatabase db;
    db.insertOrUpdate({SatelliteRecord(elements("KEPT", 1), "active", Date{})});
    auto bad = SatelliteRecord(elements("BAD", 3), "active", Date{});
    bad.epochDate = Date{std::nan("")};
    try {
        db.insertOrUpdate({SatelliteRecord(elements("NEW", 2), "active", Date{}),
                           SatelliteRecord(elements("CHANGED", 1), "active", Date{}), bad});
        ADD_FAILURE() << "a date the catalogue cannot hold was saved";
    } catch (const platform::store::StoreError& error) {
        EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::encoding) << error.what();
    }
    EXPECT_EQ(namesOf(db.fetchAll()), std::vector<std::string>{"KEPT@active"});
}

TEST(SatelliteDatabase, ReopeningAMigratedFileKeepsItsRows) {
    TempDir dir;
    const auto file = dir.path() / "satellites.sqlite";
    { SatelliteDatabase(file).insertOrUpdate({SatelliteRecord(elements("A", 1), "active", Date{5.0})}); }
    SatelliteDatabase reopened(file);
    EXPECT_EQ(reopened.count(), 1);
    EXPECT_EQ(platform::store::Migrator::appliedIdentifiers(reopened.dbQueue()),
              std::vector<std::string>{"v1_createSatellites"});
}

TEST(SatelliteDatabase, UnopenableFileThrows) {
    TempDir dir;
    std::filesystem::path garbage = dir.path() / "garbage.sqlite";
    { std::ofstream(garbage) << std::string(4096, 'x'); }
    for (const auto& path : {dir.path() /* a folder, not a file */, garbage}) {
        try {
            SatelliteDatabase db(path);
            ADD_FAILURE() << path << " opened";
        } catch (const platform::store::StoreError& error) {
            EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::database) << error.what();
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
    farEpoch.epoch = Date{1e300};
    EXPECT_FALSE(isStorable(farEpoch));
}
