#include "ZeltoData/SyncEngine.hpp"

#include "GroupServer.hpp"

#include "Store/StoreError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

using namespace zelto;
using namespace testsupport;
using G = SatelliteGroupDefinition;

namespace {

struct Fixture {
    GroupServer server;
    SatelliteDatabase database;
    CelesTrakClient client{platform::net::get, server.base()};
    SyncEngine engine{client, database, 21600};
};

// The whole table, in a fixed order, for before/after comparisons.
std::vector<SatelliteRecord> snapshot(SatelliteDatabase& db) {
    auto rows = db.fetchAll();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.groupID, a.noradID) < std::tie(b.groupID, b.noradID);
    });
    return rows;
}

void stamp(SatelliteDatabase& db, const std::string& group, Date when) {
    db.insertOrUpdate({SatelliteRecord(elements("OLD " + group, 90000), group, when)});
}

} // namespace

TEST(SyncEngine, DownloadsOnlyStaleGroups) {
    Fixture f;
    const Date now = Date::now();
    stamp(f.database, "gps-ops", now - (6 * 3600 - 60));  // 5 h 59 min: fresh
    stamp(f.database, "glo-ops", now - (6 * 3600 + 1));   // 6 h 1 s: stale
    const auto result = f.engine.sync({G::gpsOperational, G::glonassOperational, G::galileo});
    EXPECT_EQ(f.server.requests("gps-ops"), 0);
    EXPECT_EQ(f.server.requests("glo-ops"), 1);
    EXPECT_EQ(f.server.requests("galileo"), 1);  // never written: always stale
    EXPECT_EQ(result.groupsSynced, 2);
    EXPECT_EQ(result.totalSatellites, 28 + 32);
    EXPECT_GE(result.duration, 0.0);
    // The old row of a satellite the service no longer lists stays.
    EXPECT_EQ(f.database.fetch("glo-ops").size(), 28u + 1u);
}

TEST(SyncEngine, NothingStaleMeansNoRequest) {
    Fixture f;
    stamp(f.database, "stations", Date::now());
    const auto result = f.engine.sync({G::stations});
    EXPECT_EQ(result.groupsSynced, 0);
    EXPECT_EQ(result.totalSatellites, 0);
    EXPECT_EQ(f.server.totalRequests(), 0);
    EXPECT_EQ(f.engine.sync({}).groupsSynced, 0);
}

// A catalogue written while the clock ran ahead: a stamp from the future
// counts as stale beyond a little slack. The satellite the service no longer
// lists keeps its stamp from the future, and the fresh stamps of the sync
// keep the group fresh all the same.
TEST(SyncEngine, StampsFromTheFutureAreStale) {
    const struct {
        const char* what;
        double ahead;  // seconds
        bool synced;
    } cases[] = {
        {"a minute ahead: within the slack", 60, false},
        {"ten minutes ahead", 600, true},
        {"years ahead", 5 * 365 * 86400.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // Whole seconds: the stamp reads back exactly.
        const Date ahead = Date::fromUnix(std::floor(Date::now().unixTime())) + c.ahead;
        stamp(f.database, "stations", ahead);
        EXPECT_EQ(f.engine.sync({G::stations}).groupsSynced, c.synced ? 1 : 0);
        EXPECT_EQ(f.server.requests("stations"), c.synced ? 1 : 0);
        EXPECT_EQ(f.database.lastSyncDate("stations"), ahead);  // what was stored stays
        EXPECT_EQ(f.engine.sync({G::stations}).groupsSynced, 0);
        EXPECT_EQ(f.server.requests("stations"), c.synced ? 1 : 0);
    }
}

TEST(SyncEngine, OneCallStampsEveryRowAlike) {
    Fixture f;
    const std::string shared = tleText("SHARED SAT", 40001);
    f.server.setText("geo", shared + tleText("GEO ONLY", 40002));
    f.server.setText("weather", shared);
    f.server.delay("weather", std::chrono::milliseconds(50));
    const auto result = f.engine.sync({G::geostationary, G::weather});
    EXPECT_EQ(result.totalSatellites, 3);  // the shared satellite counts once per group
    const auto rows = f.database.fetchAll();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row.lastUpdated, rows.front().lastUpdated);
}

// Whatever goes wrong with a download, the catalogue stays exactly as it
// was, so every group of the call stays stale. An answer that holds no
// element set is such a failure too.
TEST(SyncEngine, FailedDownloadsLeaveTheCatalogueUntouched) {
    const Answer failures[] = {Answer::status500, Answer::status404, Answer::garbageBytes,
                               Answer::truncated, Answer::empty,     Answer::garbageText};
    for (const Answer failure : failures) {
        Fixture f;
        stamp(f.database, "gps-ops", Date::now() - 86400);
        stamp(f.database, "stations", Date::now() - 86400);
        const auto before = snapshot(f.database);
        f.server.delay("stations", std::chrono::milliseconds(50));  // would finish first otherwise
        f.server.set("glo-ops", failure);
        EXPECT_THROW(f.engine.sync({G::gpsOperational, G::glonassOperational, G::stations}), CelesTrakError)
            << static_cast<int>(failure);
        EXPECT_EQ(snapshot(f.database), before) << static_cast<int>(failure);
    }
}

TEST(SyncEngine, StoppingAStalledSyncKeepsTheCatalogue) {
    Fixture f;
    stamp(f.database, "stations", Date::now() - 86400);
    const auto before = snapshot(f.database);
    f.server.set("stations", Answer::stall);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    });
    try {
        f.engine.sync({G::gpsOperational, G::stations}, stop.get_token());
        ADD_FAILURE() << "a stopped sync succeeded";
    } catch (const CelesTrakError& error) {
        EXPECT_EQ(error.kind(), CelesTrakError::Kind::networkError);
    }
    EXPECT_EQ(snapshot(f.database), before);
}

// A stop that comes while a large group is being written rolls that group
// back whole, its earlier rows as they were, and keeps the group written
// before it. A trigger makes each of the large group's rows slow, so the
// write would take far longer than the stop may.
TEST(SyncEngine, StopDuringAWriteRollsBackThatGroupOnly) {
    GroupServer server;
    SatelliteDatabase database;
    std::stop_source stop;
    std::jthread stopper;
    std::promise<void> smallAnswered;
    const auto smallIn = smallAnswered.get_future().share();
    // The small group's download ends first, so it is written first. Once
    // the large answer is in too, both downloads are over: stop shortly after.
    CelesTrakClient client(
        [&](const platform::net::Request& request) {
            if (request.url.find("GROUP=geo") != std::string::npos) {
                auto response = platform::net::get(request);
                smallAnswered.set_value();
                return response;
            }
            smallIn.wait_for(std::chrono::seconds(10));  // a failed small download must not hang the test
            auto response = platform::net::get(request);
            stopper = std::jthread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stop.request_stop();
            });
            return response;
        },
        server.base());
    SyncEngine engine(client, database, 21600);

    std::string large;
    for (long id = 60000; id < 61000; ++id) large += tleText("STARLINK-" + std::to_string(id), id);
    server.setText("starlink", large);
    server.setText("geo", tleText("GEO ONE", 50001));
    database.insertOrUpdate({SatelliteRecord(elements("STARLINK OLD NAME", 60001), "starlink", Date{1000.0})});
    database.dbQueue().write([](platform::store::Connection& db) {
        db.execute("CREATE TRIGGER slow BEFORE INSERT ON satellites WHEN NEW.groupID = 'starlink' BEGIN "
                   "SELECT count(*) FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                   "WHERE x < 200000) SELECT x FROM n); END");
    });
    const auto before = database.fetch("starlink");

    try {
        engine.sync({G::geostationary, G::starlink}, stop.get_token());
        ADD_FAILURE() << "a stopped write succeeded";
    } catch (const platform::store::StoreError& error) {
        EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::stopped) << error.what();
    }
    EXPECT_EQ(database.fetch("starlink"), before);
    EXPECT_EQ(database.count("geo"), 1);
}

// The groups are written in the order their downloads finished, which the
// test leaves open: whichever group comes second is refused at its second
// row, as a full disk would. The first keeps all its rows, the second keeps
// none, and the store's error reaches the caller.
TEST(SyncEngine, WriteFailureKeepsEarlierGroups) {
    Fixture f;
    f.server.setText("geo", tleText("GEO ONE", 50001) + tleText("GEO TWO", 50002));
    f.server.setText("weather", tleText("WEATHER ONE", 50003) + tleText("WEATHER TWO", 50004));
    f.database.dbQueue().write([](platform::store::Connection& db) {
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON satellites "
                   "WHEN EXISTS (SELECT 1 FROM satellites WHERE groupID <> NEW.groupID) "
                   "AND EXISTS (SELECT 1 FROM satellites WHERE groupID = NEW.groupID) "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    try {
        f.engine.sync({G::geostationary, G::weather});
        ADD_FAILURE() << "a refused write succeeded";
    } catch (const platform::store::StoreError& error) {
        EXPECT_EQ(error.kind(), platform::store::StoreError::Kind::database);
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
    }
    const auto geo = f.database.count("geo"), weather = f.database.count("weather");
    EXPECT_TRUE((geo == 2 && weather == 0) || (geo == 0 && weather == 2)) << geo << " geo, " << weather << " weather";
}
