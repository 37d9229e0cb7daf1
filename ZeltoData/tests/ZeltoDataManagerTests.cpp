#include "ZeltoData/ZeltoDataManager.hpp"

#include "GroupServer.hpp"

#include "Bundle/Bundle.hpp"
#include "Log/Log.hpp"
#include "Store/Connection.hpp"
#include "Store/DatabaseQueue.hpp"
#include "Store/Integrity.hpp"
#include "Store/Records.hpp"
#include "Store/StoreError.hpp"
#include "TestSupport/HeldService.hpp"
#include "TestSupport/NoNewThreads.hpp"
#include "TestSupport/NormalUser.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

using namespace zelto;
using namespace testsupport;
using G = SatelliteGroupDefinition;

namespace {

// Points the data folder at a temporary one for the test's lifetime.
struct ScopedDataHome : ScopedEnvironment {
    explicit ScopedDataHome(const std::filesystem::path& path) : ScopedEnvironment("XDG_DATA_HOME", path.string()) {}
};

std::vector<std::string> names(const std::vector<TLEElements>& sets) {
    std::vector<std::string> out;
    for (const auto& e : sets) out.push_back(e.name);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A manager on an in-memory catalogue holding the given rows.
std::unique_ptr<ZeltoDataManager> managerWith(const std::vector<SatelliteRecord>& rows,
                                              ZeltoDataManager::Settings settings = {}) {
    auto db = std::make_unique<SatelliteDatabase>();
    db->insertOrUpdate(rows);
    return std::make_unique<ZeltoDataManager>(std::move(db), std::move(settings));
}

SatelliteRecord row(const std::string& name, long norad, const std::string& group, Date updated = Date::now()) {
    return SatelliteRecord(elements(name, norad), group, updated);
}

// Drives a queue of the test's own until `done` holds.
template <class Done>
void pump(platform::dispatch::MainQueue& queue, Done&& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        queue.waitForWork(std::chrono::milliseconds(20));
        queue.runPending();
    }
}

// How a sync ended, filled in by its completion.
struct SyncOutcome {
    bool finished = false;
    std::exception_ptr error;
    std::function<void(std::exception_ptr)> completion() {
        return [this](std::exception_ptr e) {
            error = e;
            finished = true;
        };
    }
};

// The catalogue file of a manager whose data folder is `home`, its folder made.
std::filesystem::path catalogueIn(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "ZeltoData");
    return home / "ZeltoData" / ZeltoDataManager::catalogueFileName;
}

// A catalogue file holding `count` rows of the group, named "<prefix> n".
void writeCatalogue(const std::filesystem::path& file, const std::string& group, int count, const std::string& prefix) {
    std::vector<SatelliteRecord> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(row(prefix + " " + std::to_string(i), i, group));
    SatelliteDatabase(file).insertOrUpdate(rows);
}

// The shipped sets for the test's lifetime: `count` sets named "SEED n".
class SeedResource {
public:
    explicit SeedResource(int count) : bundle_("ZeltoData", folder_.path()) {
        std::ofstream out(folder_.path() / "prebaked-active.tle");
        for (int i = 1; i <= count; ++i) out << tleText("SEED " + std::to_string(i), 70000 + i);
        for (int i = 1; i <= count; ++i) names.push_back("SEED " + std::to_string(i));
        std::sort(names.begin(), names.end());
    }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::vector<std::string> names;  // sorted

private:
    TempDir folder_;
    platform::ScopedBundleOverride bundle_;
};

// Opens the data folder to the normal user as its own, and the shipped sets for reading.
void openToNormalUser(const TempDir& home, const SeedResource& seed) {
    for (const auto& path : {home.path(), seed.folder()}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    giveToNormalUser(home.path());
}

// Rows of the catalogue's table, read from the table itself and not from an index.
int64_t tableRows(const std::filesystem::path& file, const std::string& group) {
    platform::store::DatabaseQueue queue(file, platform::store::DatabaseQueue::LogSwitch::whenAsked);
    return queue.read([&](platform::store::Connection& db) {
        platform::store::Query query(db, "SELECT count(*) AS n FROM satellites NOT INDEXED WHERE groupID = '" + group + "'");
        query.step();
        return query.row().int64("n");
    });
}

// Makes the group index of the catalogue at `file` disagree with its table,
// as a faulty disk or program may leave it: every row's group becomes
// `group` in the table while the index keeps the old one, so the rows
// cannot be found by their new group. The quick check passes such a file;
// only the full check tells.
void hideRowsFromTheGroupIndex(const std::filesystem::path& file, const std::string& group) {
    using platform::store::Connection;
    using platform::store::DatabaseQueue;
    const auto open = [&] { return std::make_unique<DatabaseQueue>(file, DatabaseQueue::LogSwitch::whenAsked); };
    const auto quoted = [](std::string text) {
        for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
        return "'" + text + "'";
    };
    std::string entry;  // the index's row of the schema, as SQL values
    {
        auto queue = open();
        queue->write([&](Connection& db) {
            platform::store::Query saved(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master "
                                             "WHERE name = 'idx_satellites_groupID'");
            ASSERT_TRUE(saved.step());
            const auto& r = saved.row();
            entry = quoted(r.text("type")) + ", " + quoted(r.text("name")) + ", " + quoted(r.text("tbl_name")) + ", " +
                    std::to_string(r.int64("rootpage")) + ", " + quoted(r.text("sql"));
            db.execute("PRAGMA writable_schema = ON");
            db.execute("DELETE FROM sqlite_master WHERE name = 'idx_satellites_groupID'");
        });
    }
    open()->write([&](Connection& db) { db.execute("UPDATE satellites SET groupID = " + quoted(group)); });
    open()->write([&](Connection& db) {
        db.execute("PRAGMA writable_schema = ON");
        db.execute("INSERT INTO sqlite_master VALUES (" + entry + ")");
    });
}

const std::vector<SatelliteRecord> activeRows{
    row("STARLINK-1007", 44713, "active"), row("IRIDIUM 106", 41917, "active"),
    row("NAVSTAR 43 (USA 132)", 24876, "active"), row("GPS BIIR-2", 24877, "active"),
    row("GLONASS-M 730", 36111, "active"), row("GSAT0101 (GALILEO-PFM)", 37846, "active"),
    row("BEIDOU-3 M1", 43001, "active"), row("COMPASS-G1", 36287, "active"),
    row("NOAA 19", 33591, "active"), row("GOES 16", 41866, "active"),
    row("METEOSAT-11", 40732, "active"), row("ISS (ZARYA)", 25544, "active"),
    row("hubble space telescope", 20580, "active"),
};

} // namespace

TEST(ZeltoDataManager, StartsWithStationsSelectedAndEveryGroupAvailable) {
    const auto manager = managerWith({});
    EXPECT_EQ(manager->selectedGroups().get(), SatelliteGroupSet{G::stations});
    EXPECT_EQ(manager->availableGroups().get().size(), 11u);
    EXPECT_TRUE(manager->satellites().get().empty());
    EXPECT_FALSE(manager->isSyncing().get());
    EXPECT_EQ(manager->lastSyncDate().get(), std::nullopt);
    EXPECT_EQ(manager->syncEngine().staleness(), 21600);
}

TEST(ZeltoDataManager, ActiveRowsPassTheConstellationFilters) {
    const auto manager = managerWith(activeRows);
    struct Case {
        SatelliteGroupSet selection;
        std::vector<std::string> published;
    };
    const std::vector<std::string> always{"ISS (ZARYA)", "hubble space telescope"};
    const auto plus = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), always.begin(), always.end());
        return sorted(extra);
    };
    const Case cases[] = {
        {{G::active}, plus({})},
        {{G::active, G::starlink}, plus({"STARLINK-1007"})},
        {{G::active, G::gpsOperational}, plus({"NAVSTAR 43 (USA 132)", "GPS BIIR-2"})},
        {{G::active, G::galileo}, plus({"GSAT0101 (GALILEO-PFM)"})},
        {{G::active, G::beidou}, plus({"BEIDOU-3 M1", "COMPASS-G1"})},
        {{G::active, G::weather}, plus({"NOAA 19", "GOES 16", "METEOSAT-11"})},
        {{G::active, G::iridium, G::glonassOperational}, plus({"IRIDIUM 106", "GLONASS-M 730"})},
        {{G::stations}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        manager->loadSatellites(c.selection);
        EXPECT_EQ(sorted(names(manager->satellites().get())), c.published) << c.selection.size();
        EXPECT_EQ(manager->selectedGroups().get(), c.selection);
    }
}

TEST(ZeltoDataManager, EachSatelliteOnceFromTheFirstGroupInOrder) {
    const auto manager = managerWith({row("STARLINK-1007", 44713, "active"), row("STARLINK-1007 OWN", 44713, "starlink"),
                                      row("NAVSTAR 81", 48859, "active"), row("GPS OWN", 48859, "gps-ops"),
                                      row("SHARED", 100, "geo"), row("SHARED BEIDOU", 100, "beidou")});
    manager->loadSatellites({G::starlink, G::active, G::gpsOperational, G::geostationary, G::beidou});
    // beidou < geostationary < gpsOperational < starlink, active last.
    EXPECT_EQ(names(manager->satellites().get()),
              (std::vector<std::string>{"SHARED BEIDOU", "GPS OWN", "STARLINK-1007 OWN"}));
}

TEST(ZeltoDataManager, ObserversHearTheSelectionBeforeTheSatellites) {
    const auto manager = managerWith(activeRows);
    std::vector<std::string> heard;
    auto a = manager->selectedGroups().subscribe([&](const SatelliteGroupSet&) { heard.push_back("selection"); });
    auto b = manager->satellites().subscribe([&](const std::vector<TLEElements>& s) {
        heard.push_back("satellites " + std::to_string(s.size()));
    });
    manager->loadSatellites({G::active});
    manager->unloadSatellites();
    EXPECT_EQ(heard, (std::vector<std::string>{"selection", "satellites 2", "satellites 0"}));
    EXPECT_EQ(manager->selectedGroups().get(), SatelliteGroupSet{G::active});  // unloading keeps the selection
}

TEST(ZeltoDataManager, RepeatedLoadsSeeEveryChangeOfTheCatalogue) {
    // A second load of the same groups may republish what it read before,
    // but never once the catalogue changed, by this manager or another process.
    TempDir dir;
    const auto file = dir.path() / "catalogue.sqlite";
    auto db = std::make_unique<SatelliteDatabase>(file);
    db->insertOrUpdate({row("ISS (ZARYA)", 25544, "stations")});
    ZeltoDataManager manager(std::move(db), {});
    int published = 0;
    auto counting = manager.satellites().subscribe([&](const std::vector<TLEElements>&) { ++published; });
    const SatelliteGroupSet stations{G::stations};

    manager.loadSatellites(stations);
    manager.loadSatellites(stations);
    EXPECT_EQ(names(manager.satellites().get()), std::vector<std::string>{"ISS (ZARYA)"});
    EXPECT_EQ(published, 2);

    manager.database().insertOrUpdate({row("TIANHE", 48274, "stations")});
    manager.loadSatellites(stations);
    EXPECT_EQ(sorted(names(manager.satellites().get())), (std::vector<std::string>{"ISS (ZARYA)", "TIANHE"}));

    SatelliteDatabase(file).insertOrUpdate({row("CSS (WENTIAN)", 53239, "stations")});
    manager.loadSatellites(stations);
    EXPECT_EQ(manager.satellites().get().size(), 3u);

    SatelliteDatabase(file).deleteAll();
    manager.loadSatellites(stations);
    EXPECT_TRUE(manager.satellites().get().empty());

    manager.database().insertOrUpdate({row("ISS (ZARYA)", 25544, "stations")});
    manager.loadSatellites(stations);
    manager.unloadSatellites();
    manager.loadSatellites(stations);
    EXPECT_EQ(names(manager.satellites().get()), std::vector<std::string>{"ISS (ZARYA)"});
    manager.loadSatellites({G::weather});
    EXPECT_TRUE(manager.satellites().get().empty());
}

TEST(ZeltoDataManager, SearchAndCountReadTheCatalogue) {
    const auto manager = managerWith({row("STARLINK-1", 1, "starlink"), row("STARLINK-1", 1, "active"),
                                      row("NOAA 19", 2, "weather")});
    EXPECT_EQ(manager->search("starlink").size(), 2u);
    EXPECT_EQ(manager->satelliteCount(G::starlink), 1);
    EXPECT_EQ(manager->satelliteCount(G::gpsOperational), 0);
}

TEST(ZeltoDataManager, SyncRefreshesTheSelectionAndRepublishes) {
    GroupServer server;
    platform::dispatch::MainQueue queue;
    const auto manager = managerWith(activeRows, {server.base(), platform::net::get, &queue});
    manager->loadSatellites({G::gpsOperational, G::active});
    std::vector<bool> syncing;
    auto watch = manager->isSyncing().subscribe([&](bool value) { syncing.push_back(value); });
    SyncOutcome outcome;
    manager->sync(outcome.completion());
    EXPECT_TRUE(manager->isSyncing().get());
    pump(queue, [&] { return outcome.finished; });
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(syncing, (std::vector<bool>{true, false}));
    ASSERT_TRUE(manager->lastSyncDate().get());
    EXPECT_LT(Date::now() - *manager->lastSyncDate().get(), 60.0);
    // 32 from gps-ops, the two plain "active" rows and the two GPS-named ones
    // that gps-ops does not list; "active" was fresh.
    EXPECT_EQ(manager->satellites().get().size(), 32u + 4u);
    EXPECT_EQ(server.requests("active"), 0);

    // Nothing stale now: the date stays, the selection is published again.
    const auto firstDate = manager->lastSyncDate().get();
    manager->unloadSatellites();
    outcome.finished = false;
    manager->sync(outcome.completion());
    pump(queue, [&] { return outcome.finished; });
    EXPECT_EQ(manager->lastSyncDate().get(), firstDate);
    EXPECT_EQ(manager->satellites().get().size(), 36u);
}

TEST(ZeltoDataManager, FailedSyncKeepsEverythingAsItWas) {
    GroupServer server;
    server.set("weather", Answer::garbageBytes);
    platform::dispatch::MainQueue queue;
    const auto manager = managerWith(activeRows, {server.base(), platform::net::get, &queue});
    manager->loadSatellites({G::weather, G::active});
    const auto published = manager->satellites().get();
    SyncOutcome outcome;
    manager->sync(outcome.completion());
    pump(queue, [&] { return outcome.finished; });
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), CelesTrakError);
    EXPECT_FALSE(manager->isSyncing().get());
    EXPECT_EQ(manager->lastSyncDate().get(), std::nullopt);
    EXPECT_EQ(manager->satellites().get(), published);
    EXPECT_EQ(manager->database().count(), static_cast<int64_t>(activeRows.size()));
}

TEST(ZeltoDataManager, StoppedOrAbandonedSyncWhileTheServiceStalls) {
    GroupServer server;
    server.set("stations", Answer::stall);
    platform::dispatch::MainQueue queue;
    {
        const auto manager = managerWith(activeRows, {server.base(), platform::net::get, &queue});
        std::stop_source stop;
        SyncOutcome outcome;
        manager->sync(outcome.completion(), stop.get_token());
        stop.request_stop();
        pump(queue, [&] { return outcome.finished; });
        ASSERT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.error);
        EXPECT_FALSE(manager->isSyncing().get());
        EXPECT_EQ(manager->database().count(), static_cast<int64_t>(activeRows.size()));
    }
    // A manager destroyed mid-sync stops its transfer and drops the completion.
    bool called = false;
    {
        const auto manager = managerWith(activeRows, {server.base(), platform::net::get, &queue});
        manager->sync([&](std::exception_ptr) { called = true; });
    }
    queue.runPending();
    EXPECT_FALSE(called);
}

// The catalogue is never taken from under a sync: while any still works on
// it, even one that isSyncing no longer shows (an earlier sync's completion
// cleared it), the manager refuses to leave it for memory. Each sync can be
// asked about by the stop token it was started with.
TEST(ZeltoDataManager, StaysOnItsCatalogueWhileASyncWorksOnIt) {
    HeldService held;
    platform::dispatch::MainQueue queue;
    const auto manager = managerWith(activeRows, {"http://127.0.0.1:9", held.session(), &queue});
    const std::unique_ptr<HeldService, void (*)(HeldService*)> letGo(&held, [](HeldService* h) { h->releaseAll(); });
    SyncOutcome first, second;
    std::stop_source firstStop, secondStop;
    manager->sync(first.completion(), firstStop.get_token());
    ASSERT_TRUE(held.awaitAsked(1));
    manager->sync(second.completion(), secondStop.get_token());
    ASSERT_TRUE(held.awaitAsked(2));
    held.release(1);
    pump(queue, [&] { return first.finished; });
    ASSERT_TRUE(first.finished);
    EXPECT_FALSE(manager->isSyncing().get());
    EXPECT_TRUE(manager->hasUnfinishedSync());
    EXPECT_FALSE(manager->hasUnfinishedSync(firstStop.get_token()));
    EXPECT_TRUE(manager->hasUnfinishedSync(secondStop.get_token()));
    EXPECT_FALSE(manager->hasUnfinishedSync(std::stop_source().get_token())) << "a token no sync was started with";

    const auto rows = static_cast<int64_t>(activeRows.size());
    EXPECT_FALSE(manager->continueInMemory());
    EXPECT_EQ(manager->database().count(), rows) << "the catalogue stays while a sync works on it";
    held.releaseAll();
    pump(queue, [&] { return second.finished; });
    ASSERT_TRUE(second.finished);
    EXPECT_FALSE(manager->hasUnfinishedSync());
    EXPECT_FALSE(manager->hasUnfinishedSync(secondStop.get_token()));
    // A new catalogue, seeded from the shipped sets, once none works on the old.
    EXPECT_TRUE(manager->continueInMemory());
    EXPECT_NE(manager->database().count(), rows);
}

TEST(ZeltoDataManager, FirstStartSeedsFromThePrebuiltSets) {
    TempDir home, resources;
    ScopedDataHome dataHome(home.path());
    {
        std::ofstream out(resources.path() / "prebaked-active.tle");
        out << tleText("STARLINK-30000", 60001) << tleText("CALSPHERE 1", 900) << "garbage line\n"
            << tleText("NOAA 20", 43013);
    }
    platform::ScopedBundleOverride bundle("ZeltoData", resources.path());
    {
        ZeltoDataManager manager;
        EXPECT_TRUE(std::filesystem::exists(home.path() / "ZeltoData" / "satellites.sqlite"));
        EXPECT_EQ(manager.database().count(), 3);
        EXPECT_EQ(manager.satelliteCount(G::active), 3);
        ASSERT_TRUE(manager.database().lastSyncDate("active"));
        EXPECT_LT(Date::now() - *manager.database().lastSyncDate("active"), 60.0);
        manager.loadSatellites({G::stations});
        EXPECT_TRUE(manager.satellites().get().empty());
        manager.loadSatellites({G::active});
        EXPECT_EQ(names(manager.satellites().get()), std::vector<std::string>{"CALSPHERE 1"});
    }
    // A catalogue that has rows is not seeded again.
    {
        std::ofstream(resources.path() / "prebaked-active.tle") << tleText("OTHER", 12345);
        ZeltoDataManager manager;
        EXPECT_EQ(manager.database().count(), 3);
    }
}

TEST(ZeltoDataManager, MissingOrBrokenSeedLeavesAnEmptyCatalogue) {
    TempDir home, resources;
    ScopedDataHome dataHome(home.path());
    platform::ScopedBundleOverride bundle("ZeltoData", resources.path());
    EXPECT_EQ(ZeltoDataManager().database().count(), 0);  // no resource
    std::ofstream(resources.path() / "prebaked-active.tle") << "\xff\xfe not text";
    EXPECT_EQ(ZeltoDataManager().database().count(), 0);
}

// An index that disagrees with its table passes the quick check at
// opening and hides the rows it should find. The first load that finds
// nothing in a catalogue with rows runs the full check, moves the file aside
// with one line, and loads from a new, seeded catalogue.
TEST(ZeltoDataManager, FirstLoadHealsACatalogueWhoseIndexHidesItsRows) {
    namespace fs = std::filesystem;
    TempDir home;
    ScopedDataHome dataHome(home.path());
    const SeedResource seed(3);
    const auto file = catalogueIn(home.path());
    writeCatalogue(file, "x", 200, "HIDDEN");
    hideRowsFromTheGroupIndex(file, "active");
    {
        platform::store::DatabaseQueue queue(file, platform::store::DatabaseQueue::LogSwitch::whenAsked);
        queue.read([](platform::store::Connection& db) { platform::store::quickCheck(db); });
        ASSERT_EQ(queue.read([](platform::store::Connection& db) {
                      return platform::store::count(db, "satellites", {platform::store::Condition::equals("groupID", std::string("active"))});
                  }),
                  0) << "the index finds the rows";
    }
    ASSERT_EQ(tableRows(file, "active"), 200);

    platform::log::Capture capture;
    ZeltoDataManager manager;
    EXPECT_TRUE(capture.withPrefix("ZeltoDataManager: catalogue ").empty()) << "moved at opening";
    manager.loadSatellites({G::active});
    EXPECT_EQ(sorted(names(manager.satellites().get())), seed.names);

    const auto lines = capture.withPrefix("ZeltoDataManager: catalogue ");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    std::smatch moved;
    ASSERT_TRUE(std::regex_match(lines[0], moved,
                                 std::regex("ZeltoDataManager: catalogue " + file.string() +
                                            R"( is damaged \(integrity check: .+\); moved it to (.+) and started a new one)")))
        << lines[0];
    const fs::path kept = moved[1].str();
    EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(satellites\.sqlite\.damaged-[0-9]{8}T[0-9]{6}Z)")))
        << kept;
    EXPECT_EQ(kept.parent_path(), file.parent_path());
    EXPECT_EQ(tableRows(kept, "active"), 200) << "the old file is kept with its rows";
    EXPECT_EQ(tableRows(file, "active"), 3) << "the new file holds the seed";

    // The new catalogue is used from here on, without another finding.
    manager.loadSatellites({G::stations});
    manager.loadSatellites({G::active});
    EXPECT_EQ(sorted(names(manager.satellites().get())), seed.names);
    EXPECT_EQ(manager.database().count("active"), 3);
    EXPECT_EQ(capture.withPrefix("ZeltoDataManager: catalogue ").size(), 1u);
}

// A damaged catalogue that cannot be moved (its folder cannot be written)
// leaves the manager on a seeded catalogue in memory for the run, with one
// line; the file stays as it was, and the manager goes on working.
TEST(ZeltoDataManager, DamagedCatalogueThatCannotBeMovedLeavesTheRunInMemory) {
    TempDir home;
    ScopedDataHome dataHome(home.path());
    const SeedResource seed(3);
    const auto file = catalogueIn(home.path());
    writeCatalogue(file, "x", 200, "HIDDEN");
    hideRowsFromTheGroupIndex(file, "active");
    openToNormalUser(home, seed);
    const auto folder = file.parent_path();
    const auto report = runAsNormalUser([&]() -> std::string {
        if (::chmod(folder.c_str(), 0555) != 0) return "cannot lock the folder";
        platform::log::Capture capture;
        ZeltoDataManager manager;
        manager.loadSatellites({G::active});
        const auto lines = capture.withPrefix("ZeltoDataManager: cannot replace catalogue " + file.string() + " (");
        if (lines.size() != 1 || lines[0].find("; the catalogue stays in memory for this run") == std::string::npos)
            return "lines: " + ::testing::PrintToString(capture.withPrefix("ZeltoDataManager: "));
        if (sorted(names(manager.satellites().get())) != seed.names) return "the seed is not what shows";
        manager.loadSatellites({G::stations});
        manager.loadSatellites({G::active});
        if (manager.database().count("active") != 3) return "the catalogue in memory lost its seed";
        return "";
    });
    if (!report) GTEST_SKIP() << "root cannot be given up";
    EXPECT_EQ(*report, "");
    EXPECT_EQ(tableRows(file, "active"), 200) << "the file stays as it was";
}

// A catalogue whose table merely has nothing for the selection stays, with
// no full check: nothing is hidden. The look runs once per manager: a
// fault that appears later goes unseen by it, while the next manager's
// first load finds it.
TEST(ZeltoDataManager, CatalogueWithoutTheSelectedGroupsIsCheckedOnceAndKept) {
    TempDir home;
    ScopedDataHome dataHome(home.path());
    const SeedResource seed(3);
    const auto file = catalogueIn(home.path());
    writeCatalogue(file, "active", 50, "KEPT");
    const auto identity = catalogueIdentity(file);

    platform::log::Capture capture;
    {
        ZeltoDataManager manager;
        manager.loadSatellites({G::stations});
        EXPECT_TRUE(manager.satellites().get().empty());
        EXPECT_TRUE(capture.withPrefix("ZeltoDataManager: catalogue ").empty());
        EXPECT_EQ(catalogueIdentity(file), identity) << "the file was moved";
        EXPECT_EQ(manager.database().count("active"), 50);

        hideRowsFromTheGroupIndex(file, "stations");
        manager.loadSatellites({G::stations});
        EXPECT_TRUE(manager.satellites().get().empty());
        EXPECT_TRUE(capture.withPrefix("ZeltoDataManager: catalogue ").empty()) << "checked again";
        EXPECT_EQ(catalogueIdentity(file), identity);
    }
    ZeltoDataManager next;
    next.loadSatellites({G::stations});
    EXPECT_EQ(capture.withPrefix("ZeltoDataManager: catalogue " + file.string() + " is damaged").size(), 1u);
    EXPECT_NE(catalogueIdentity(file), identity);
    next.loadSatellites({G::active});
    EXPECT_EQ(sorted(names(next.satellites().get())), seed.names);
}

// A seed that cannot be written fails the manager's creation with the
// cause, instead of leaving a catalogue that would show nothing on every start.
TEST(ZeltoDataManager, SeedThatCannotBeWrittenFailsCreation) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& file)> prepare;
        // In the child, before the manager is made.
        std::function<void()> inChild;
        const char* cause;
    };
    const Case cases[] = {
        {"a catalogue that refuses rows",
         [](const std::filesystem::path& file) {
             SatelliteDatabase(file).dbQueue().write([](platform::store::Connection& db) {
                 db.execute("CREATE TRIGGER refuse BEFORE INSERT ON satellites BEGIN SELECT RAISE(ABORT, 'no room for rows'); END");
             });
         },
         [] {}, "no room for rows"},
        {"an empty catalogue that can only be read",
         [](const std::filesystem::path& file) {
             SatelliteDatabase{file};
             ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
         },
         [] {}, "it can only be read and holds no rows"},
        // Room for the new catalogue's tables, not for its rows: the
        // system refuses the write as a full disk would.
        {"a file size limit", [](const std::filesystem::path&) {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{256 * 1024, 256 * 1024};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "disk I/O error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        ScopedDataHome dataHome(home.path());
        const SeedResource seed(3000);
        const auto file = catalogueIn(home.path());
        c.prepare(file);
        openToNormalUser(home, seed);
        const auto report = runAsNormalUser([&]() -> std::string {
            c.inChild();
            try {
                ZeltoDataManager manager;
                return "created, with " + std::to_string(manager.database().count()) + " rows";
            } catch (const DataManagerError& error) {
                const std::string message = error.what();
                const std::string expected = "Failed to seed the catalogue at " + file.string() + ": ";
                if (message.rfind(expected, 0) != 0 || message.find(c.cause) == std::string::npos) return message;
                return "";
            }
        });
        if (!report) GTEST_SKIP() << "root cannot be given up";
        EXPECT_EQ(*report, "");
        EXPECT_EQ(tableRows(file, "active"), 0) << "nothing of the seed stayed";
    }
}

TEST(ZeltoDataManager, ShippedResourceSeedsEverySet) {
    TempDir home;
    ScopedDataHome dataHome(home.path());
    ZeltoDataManager manager;
    EXPECT_EQ(manager.database().count(), 16126);
}

TEST(ZeltoDataManager, UnusableDataFolderFailsCreation) {
    TempDir home;
    std::ofstream(home.path() / "file") << "x";
    ScopedDataHome dataHome(home.path() / "file");  // a file where the folder should go
    try {
        ZeltoDataManager manager;
        FAIL() << "created without a data folder";
    } catch (const DataManagerError& error) {
        const std::string expected = "Failed to create ZeltoData directory at " + (home.path() / "file" / "ZeltoData").string() + ": ";
        EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
    // A catalogue that cannot be made (its folder leads into /proc) fails creation with the catalogue's error.
    ScopedDataHome other(home.path() / "second");
    std::filesystem::create_directories(home.path() / "second");
    std::filesystem::create_directory_symlink("/proc", home.path() / "second" / "ZeltoData");
    EXPECT_THROW(ZeltoDataManager{}, platform::store::StoreError);
}

TEST(ZeltoDataManager, DataFolderFollowsXDGRules) {
    TempDir home;
    {
        ScopedDataHome dataHome(home.path());
        EXPECT_EQ(ZeltoDataManager::dataDirectory(), home.path() / "ZeltoData");
    }
    {
        ScopedDataHome relative("relative/path");
        const char* homeVar = std::getenv("HOME");
        if (homeVar && homeVar[0] == '/') {
            EXPECT_EQ(ZeltoDataManager::dataDirectory(), std::filesystem::path(homeVar) / ".local/share/ZeltoData");
        }
    }
}

TEST(ZeltoDataManagerDeathTest, SyncWithoutAWorkerThreadEndsWithItsError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::log::Capture capture;
            platform::dispatch::MainQueue queue;
            const auto manager = managerWith(activeRows, {"https://127.0.0.1:9", platform::net::get, &queue});
            if (!testsupport::refuseNewThreads()) std::_Exit(2);
            SyncOutcome outcome;
            manager->sync(outcome.completion());
            queue.runPending();
            const bool ok = outcome.finished && outcome.error && !manager->isSyncing().get() &&
                            !capture.withPrefix("ZeltoDataManager: sync could not start: ").empty();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ZeltoDataManager: sync could not start");
}

// Downloads spoiled as they are written: the reload passes over the rows
// that do not decode, with one line that counts them, and publishes the
// others, so the screen never goes empty for one bad row.
TEST(ZeltoDataManager, ReloadPassesOverRowsThatDoNotDecode) {
    GroupServer server;
    platform::dispatch::MainQueue queue;
    const auto manager = managerWith(activeRows, {server.base(), platform::net::get, &queue});
    // Every weather row is spoiled as it is written.
    manager->database().dbQueue().write([](platform::store::Connection& db) {
        db.execute("CREATE TRIGGER spoil AFTER INSERT ON satellites WHEN NEW.groupID = 'weather' "
                   "BEGIN UPDATE satellites SET epochDate = 'not a date' WHERE rowid = NEW.rowid; END");
    });
    manager->loadSatellites({G::weather, G::active});
    const auto before = manager->satellites().get();
    ASSERT_FALSE(before.empty());
    platform::log::Capture capture;
    SyncOutcome outcome;
    manager->sync(outcome.completion());
    pump(queue, [&] { return outcome.finished; });
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(manager->isSyncing().get());
    const int64_t written = manager->database().count("weather");
    ASSERT_GT(written, 0);
    EXPECT_EQ(capture.withPrefix("ZeltoDataManager: passed over "),
              std::vector<std::string>{"ZeltoDataManager: passed over " + std::to_string(written) +
                                       " catalogue rows that do not decode"});
    // The weather satellites the broad group also holds come from it instead.
    EXPECT_EQ(manager->satellites().get(), before);
}

// Every main-thread-only call aborts off the main thread, naming the facade.
TEST(ZeltoDataManagerDeathTest, MainThreadOnlyCallsAbortOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto manager = managerWith(activeRows);
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"loadSatellites", [&] { manager->loadSatellites({G::active}); }},
        {"unloadSatellites", [&] { manager->unloadSatellites(); }},
        {"sync", [&] { manager->sync(); }},
        {"search", [&] { manager->search("NOAA"); }},
        {"satelliteCount", [&] { manager->satelliteCount(G::active); }},
        {"seedDatabaseIfEmpty", [&] { manager->seedDatabaseIfEmpty(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_DEATH(std::thread(call).join(), "ZeltoDataManager: called off the main thread");
    }
    // On the main thread the same calls run.
    EXPECT_EQ(manager->satelliteCount(G::active), static_cast<int64_t>(activeRows.size()));
}
