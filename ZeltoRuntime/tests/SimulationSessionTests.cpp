/*
 * Exercises ZeltoSimulationSession with gtest: loading element sets into lookup tables and
 * constellation indices, asynchronous propagation whose completion arrives through the main
 * dispatch queue, snapshots, GPS trails, GPU state building and the mission trajectory marker.
 * Tests load sets with reloadSatellites, start work with propagateNow, then pump MainQueue through
 * waitFor until the completion callback has run. The session takes one propagation at a time: a
 * request made while one is running is answered at once with no results. A reset or reload drops
 * the running one, so its callback gets none and a following request waits behind it. Two death
 * tests check the main-thread-only rule and the fallback when no worker thread can be started.
 */
#include "ZeltoRuntime/ZeltoSimulationSession.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include <Dispatch/MainQueue.hpp>
#include <Log/Log.hpp>
#include <Sgp4/Sgp4.hpp>

#include "TestSupport/ElementSets.hpp"
#include "TestSupport/NoNewThreads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace zelto;
using platform::dispatch::MainQueue;

namespace {

// The GPS, GLONASS and BeiDou sets of the shipped catalogue (the glo-ops
// group names its satellites COSMOS only), plus a few others.
std::vector<TLEElements> navigationSets() {
    std::vector<TLEElements> picked;
    size_t others = 0;
    for (TLEElements& e : testsupport::assetElementSets("tle/active.tle")) {
        const bool navigation = e.name.find("GPS") != std::string::npos ||
                                e.name.find("NAVSTAR") != std::string::npos ||
                                e.name.find("GLONASS") != std::string::npos ||
                                e.name.find("BEIDOU") != std::string::npos;
        // Because of the short-circuit, others++ runs only for sets that are not navigation ones,
        // so the first 20 of those (others 0 to 19) are kept and every later one is dropped; the
        // name match here is case-sensitive.
        if (navigation || others++ < 20) picked.push_back(std::move(e));
    }
    return picked;
}

// Lines that cannot be parsed, under a NAVSTAR name so the set still lands in the GPS index; tests
// expect NORAD 99999 to be missing from results, snapshots, trails and the propagator cache.
TLEElements unreadable() {
    TLEElements e;
    e.noradID = 99999;
    e.name = "NAVSTAR BROKEN";
    e.line1 = "1 not an element set";
    e.line2 = "2 neither";
    e.meanMotion = 2.0;
    return e;
}

// An instant inside the shipped sets' epochs.
const Date when = Date::fromUTC(2026, 7, 23, 12);

// called separates "answered with no results" (called, results empty) from "not answered yet"
// (called false).
struct Outcome {
    bool called = false;
    std::optional<PropagationResults> results;
};

// The callback holds a reference, so the Outcome must outlive any call to it; the destruction test
// declares its Outcome outside the session's scope for that reason.
ZeltoSimulationSession::PropagationCompletion recordInto(Outcome& outcome) {
    return [&outcome](std::optional<PropagationResults> r) {
        outcome.called = true;
        outcome.results = std::move(r);
    };
}

// Drains the main-thread queue until the outcome arrives.
void waitFor(const Outcome& outcome) {
    // The 60 s deadline turns a callback that never comes into a test failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!outcome.called && std::chrono::steady_clock::now() < deadline) {
        MainQueue::main().waitForWork(std::chrono::milliseconds(50));
        // Completions are posted to the main queue, so they only run when this loop drains it.
        MainQueue::main().runPending();
    }
    // An ASSERT inside a helper ends only the helper, which is why callers follow up with their
    // own ASSERT on the results.
    ASSERT_TRUE(outcome.called);
}

MissionTrajectory lineTrajectory(std::vector<float> color) {
    MissionTrajectory t;
    t.name = "Line";
    t.color = std::move(color);
    t.markerSize = 0.03f;
    t.states = {TrajectoryState{1000.0, 6378.137, 0, 0, 1, 0, 0}, TrajectoryState{1010.0, 6388.137, 0, 0, 1, 0, 0},
                TrajectoryState{1020.0, 6398.137, 12756.274, -6378.137, 1, 0, 0}};
    return t;
}

} // namespace

// With no satellites loaded the refusal is synchronous: the callback has already run when
// propagateNow returns, without any draining of the queue.
TEST(SimulationSession, NothingLoadedTurnsTheRequestAway) {
    ZeltoSimulationSession session;
    Outcome outcome;
    session.propagateNow(when, recordInto(outcome));
    EXPECT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.results);
    EXPECT_FALSE(session.currentSnapshot());
    EXPECT_FALSE(session.previousSnapshot());
    EXPECT_FALSE(session.isPropagating());
}

TEST(SimulationSession, LoadBuildsTablesAndConstellationIndices) {
    ZeltoSimulationSession session;
    TLEElements navstar, beidou, other;
    navstar.noradID = 1;
    navstar.name = "NAVSTAR 74";
    beidou.noradID = 2;
    beidou.name = "BEIDOU-3 M1";
    other.noradID = 3;
    other.name = "gps compass";  // lower case still matches, once per constellation
    session.reloadSatellites({navstar, beidou, other}, PropagatorCaching::none);

    EXPECT_EQ(session.satelliteCount(), 3u);
    const auto& indices = session.constellationElementIndices();
    // Constellation indices are positions in the loaded vector, not NORAD IDs: "gps compass" sits
    // at position 2 and is listed under both gps and beidou.
    EXPECT_EQ(indices.at("gps"), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(indices.at("beidou"), (std::vector<size_t>{1, 2}));
    EXPECT_TRUE(indices.at("glonass").empty());
    // gpsNoradIDs, unlike the index map, holds NORAD IDs (1 and 3).
    EXPECT_EQ(session.gpsNoradIDs(), (std::unordered_set<NoradID>{1, 3}));
    EXPECT_EQ(session.renderInfoMap().size(), 3u);
    EXPECT_EQ(session.nameMap().at(2), "BEIDOU-3 M1");
    EXPECT_EQ(session.bucketAssignment().at(2), ZeltoSceneBuilder::beidou);
    // PropagatorCaching::none leaves no cache at all, not an empty one.
    EXPECT_EQ(session.cachedPropagators(), nullptr);
}

TEST(SimulationSession, PropagationsFillSnapshotsAndTrails) {
    ZeltoSimulationSession session;
    std::vector<TLEElements> sets = navigationSets();
    sets.push_back(unreadable());
    session.reloadSatellites(sets, PropagatorCaching::none);

    // Without a snapshot there are no positions to start trails from, so the track list stays
    // empty.
    session.generateGPSTracks();  // no snapshot yet
    EXPECT_TRUE(session.baseGPSTracks().empty());

    Outcome first;
    session.propagateNow(when, recordInto(first));
    // Still propagating right after the call: the work finishes later and reports back through the
    // main queue.
    EXPECT_TRUE(session.isPropagating());
    Outcome turnedAway;
    // Refused synchronously while the first request is under way, which the next line checks
    // without waiting.
    session.propagateNow(when + 10, recordInto(turnedAway));
    EXPECT_TRUE(turnedAway.called);
    EXPECT_FALSE(turnedAway.results);
    waitFor(first);
    ASSERT_TRUE(first.results);
    EXPECT_FALSE(session.isPropagating());
    EXPECT_EQ(first.results->date, when);
    EXPECT_EQ(first.results->items.size(), sets.size() - 1);  // the unreadable set is missing
    ASSERT_TRUE(session.currentSnapshot());
    EXPECT_EQ(session.currentSnapshot()->positions.size(), sets.size() - 1);
    EXPECT_FALSE(session.currentSnapshot()->positions.contains(99999));
    // After the first propagation the previous snapshot is the same object as the current one.
    EXPECT_EQ(session.previousSnapshot(), session.currentSnapshot());
    EXPECT_EQ(session.gpuStateDate(), when);

    session.generateGPSTracks();
    const auto& tracks = session.baseGPSTracks();
    const auto& config = SatelliteClassification::shared().trailConfigs;
    size_t expected = 0;
    for (const char* key : {"gps", "glonass", "beidou"}) {
        // Only constellations whose shipped trail configuration has steps above zero get trails,
        // one per indexed satellite.
        if (config.contains(key) && config.at(key).steps > 0) expected += session.constellationElementIndices().at(key).size();
    }
    // The unreadable NAVSTAR is indexed but gets no trail.
    EXPECT_EQ(tracks.size(), expected - 1);
    EXPECT_EQ(session.gpsTrackOrbitalInfo().size(), tracks.size());
    EXPECT_EQ(session.extrapolatedGPSTracks(), tracks);
    ASSERT_FALSE(tracks.empty());
    // GPS trails come first, each starting at its satellite.
    const NoradID firstGps = sets[session.constellationElementIndices().at("gps").front()].noradID;
    // Trails start at the satellite's position in the current snapshot.
    EXPECT_EQ(tracks.front().points.front(), session.currentSnapshot()->positions.at(firstGps));
    EXPECT_EQ(tracks.front().color, config.at("gps").color);
    // All GPS trails, then GLONASS, then BeiDou (the shipped settings give each its own colour).
    std::vector<Float4> order;
    for (const auto& t : tracks) {
        // Collapses runs of equal colour, so three entries prove the trails are grouped GPS, then
        // GLONASS, then BeiDou.
        if (order.empty() || order.back() != t.color) order.push_back(t.color);
    }
    EXPECT_EQ(order, (std::vector<Float4>{config.at("gps").color, config.at("glonass").color,
                                          config.at("beidou").color}));

    // A nonzero offset moves the trail points away from the base trails; an offset of 0 gives back
    // exactly the base trails.
    session.extrapolateGPSTracks(600.0f);
    ASSERT_EQ(session.extrapolatedGPSTracks().size(), tracks.size());
    EXPECT_NE(session.extrapolatedGPSTracks().front().points.front(), tracks.front().points.front());
    session.extrapolateGPSTracks(0.0f);
    EXPECT_EQ(session.extrapolatedGPSTracks(), tracks);

    Outcome second;
    const auto firstSnapshot = session.currentSnapshot();
    session.propagateNow(when + 10, recordInto(second));
    waitFor(second);
    ASSERT_TRUE(second.results);
    // The second propagation shifts the first snapshot into previousSnapshot.
    EXPECT_EQ(session.previousSnapshot(), firstSnapshot);
    EXPECT_EQ(session.currentSnapshot()->date, when + 10);

    // reset clears the snapshots, GPU state date and trails but keeps the loaded satellites, as
    // satelliteCount shows.
    session.reset();
    EXPECT_FALSE(session.currentSnapshot());
    EXPECT_FALSE(session.gpuStateDate());
    EXPECT_TRUE(session.baseGPSTracks().empty());
    EXPECT_EQ(session.satelliteCount(), sets.size());
    Outcome third;
    session.propagateNow(when + 20, recordInto(third));
    waitFor(third);
    ASSERT_TRUE(third.results);
    // After a reset the first propagation again sets previous and current to the same snapshot.
    EXPECT_EQ(session.previousSnapshot(), session.currentSnapshot());
    EXPECT_EQ(session.currentSnapshot()->date, when + 20);
}

TEST(SimulationSession, ResetOrReloadDropsAPropagationUnderWay) {
    const std::vector<TLEElements> sets = navigationSets();
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reload" : "reset");
        ZeltoSimulationSession session;
        session.reloadSatellites(sets, PropagatorCaching::none);
        Outcome stale;
        session.propagateNow(when, recordInto(stale));
        if (reload) {
            session.reloadSatellites({sets.front()}, PropagatorCaching::none);
        } else {
            session.reset();
        }
        // Still under way: a new request is turned away until it returns.
        EXPECT_TRUE(session.isPropagating());
        waitFor(stale);
        // The dropped request's callback runs with no results, and nothing it computed reaches the
        // snapshots or the GPU state date.
        EXPECT_FALSE(stale.results);
        EXPECT_FALSE(session.isPropagating());
        EXPECT_FALSE(session.currentSnapshot());
        EXPECT_FALSE(session.previousSnapshot());
        EXPECT_FALSE(session.gpuStateDate());

        Outcome fresh;
        session.propagateNow(when + 60, recordInto(fresh));
        waitFor(fresh);
        ASSERT_TRUE(fresh.results);
        // After a reload only the one reloaded set is propagated; after a reset all navigation
        // sets are, none of them unreadable.
        EXPECT_EQ(fresh.results->items.size(), reload ? 1u : sets.size());
        EXPECT_EQ(session.currentSnapshot()->date, when + 60);
    }
}

// The session is destroyed before its completion can run; draining the queue afterwards must not
// call back into the Outcome, which outlives the session.
TEST(SimulationSession, DestroyedWhilePropagatingNeverCallsBack) {
    Outcome outcome;
    {
        ZeltoSimulationSession session;
        session.reloadSatellites(navigationSets(), PropagatorCaching::none);
        session.propagateNow(when, recordInto(outcome));
    }
    MainQueue::main().runPending();
    EXPECT_FALSE(outcome.called);
}

TEST(SimulationSession, CachedPropagatorsGiveTheSameResults) {
    std::vector<TLEElements> sets = navigationSets();
    sets.push_back(unreadable());
    ZeltoSimulationSession plain, cached;
    plain.reloadSatellites(sets, PropagatorCaching::none);
    cached.reloadSatellites(sets, PropagatorCaching::cached);
    ASSERT_NE(cached.cachedPropagators(), nullptr);
    // The cache holds one propagator per readable set, leaving out the unreadable one.
    EXPECT_EQ(cached.cachedPropagators()->size(), sets.size() - 1);

    // The cached propagators' pass pairs the near-Earth satellites in the
    // package's vector lanes.
    const platform::sgp4::LaneCount lanes;
    Outcome a, b;
    plain.propagateNow(when, recordInto(a));
    cached.propagateNow(when, recordInto(b));
    waitFor(a);
    waitFor(b);
    EXPECT_GT(lanes.satellites(), 0u);
    // Cached and uncached propagation must give equal positions and velocities for the same
    // instant.
    EXPECT_EQ(plain.currentSnapshot()->positions, cached.currentSnapshot()->positions);
    EXPECT_EQ(plain.currentSnapshot()->velocities, cached.currentSnapshot()->velocities);

    // Reloading an empty list with caching keeps a cache object, now empty, instead of clearing
    // the pointer.
    cached.reloadSatellites({}, PropagatorCaching::cached);
    ASSERT_NE(cached.cachedPropagators(), nullptr);
    EXPECT_TRUE(cached.cachedPropagators()->empty());
}

TEST(SimulationSession, GPUStatesCarryColourAndSize) {
    ZeltoSimulationSession session;
    const std::vector<TLEElements> sets = testsupport::assetElementSets("tle/gps-ops.tle");
    session.reloadSatellites(sets, PropagatorCaching::none);
    const NoradID known = sets.front().noradID;
    // One result for a satellite in the loaded GPS list and one, 424242, that is not in it.
    PropagationResults results{{{known, Float3(1, 2, 3), Float3(4, 5, 6)}, {424242, Float3(7), Float3(8)}}, when, {}, 0};

    const auto states = session.buildGPUStates(results);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].position, Float3(1, 2, 3));
    EXPECT_EQ(states[0].velocity, Float3(4, 5, 6));
    // A GPS satellite: the shipped configuration's GPS colour and size.
    EXPECT_EQ(states[0].size, 0.038f);
    EXPECT_EQ(states[0].color, Float4(0.2f, 0.9f, 0.3f, 1));
    // Unknown to the loaded set (an older list's result): grey at the
    // configuration's low-orbit default size.
    EXPECT_EQ(states[1].size, 0.0055f);
    EXPECT_EQ(states[1].color, Float4(0.6f, 0.6f, 0.6f, 1.0f));

    // The size callback gets each NORAD ID with its base size, and its return value becomes the
    // state's size: 0.038 × 4 for the known satellite, half the default for the other.
    const auto scaled = session.buildGPUStates(
        results, [known](NoradID id, float base) { return id == known ? base * 4 : base * 0.5f; });
    EXPECT_EQ(scaled[0].size, 0.038f * 4);
    EXPECT_EQ(scaled[1].size, states[1].size * 0.5f);
}

TEST(SimulationSession, PreparedStatesMatchStatesBuiltFromScratch) {
    // std::nullopt builds a session with no mission trajectory.
    ZeltoSimulationSession session(std::nullopt);
    const std::vector<TLEElements> sets = navigationSets();
    session.reloadSatellites(sets, PropagatorCaching::none);
    Outcome outcome;
    session.propagateNow(when, recordInto(outcome));
    waitFor(outcome);
    ASSERT_TRUE(outcome.results);
    const PropagationResults& prepared = *outcome.results;
    // A completed propagation carries prepared GPU states, one for each item.
    EXPECT_EQ(prepared.baseStates.size(), prepared.items.size());

    // The same items without baseStates, so buildGPUStates has to build the states from scratch.
    PropagationResults plain{prepared.items, prepared.date, {}, 0};
    const auto halve = [](NoradID, float size) { return size * 0.5f; };
    const auto same = [](const std::vector<GPUSatelliteState>& a, const std::vector<GPUSatelliteState>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].position != b[i].position || a[i].velocity != b[i].velocity || a[i].size != b[i].size ||
                a[i].color != b[i].color)
                return false;
        }
        return true;
    };
    const auto fromScratch = session.buildGPUStates(plain, halve);
    EXPECT_TRUE(same(session.buildGPUStates(prepared, halve), fromScratch));
    PropagationResults moved = prepared;
    // The rvalue overload must give the same states as the lvalue one.
    EXPECT_TRUE(same(session.buildGPUStates(std::move(moved), halve), fromScratch));

    // After another load the prepared states no longer apply: colours come
    // from the new load, in which only the first satellite is left.
    session.reloadSatellites({sets.front()}, PropagatorCaching::none);
    const auto stale = session.buildGPUStates(prepared);
    ASSERT_EQ(stale.size(), prepared.items.size());
    for (size_t i = 0; i < stale.size(); ++i) {
        if (prepared.items[i].noradID != sets.front().noradID) {
            EXPECT_EQ(stale[i].color, Float4(0.6f, 0.6f, 0.6f, 1.0f));
        }
    }
}

TEST(SimulationSession, TrajectoryTrailColourAndMarker) {
    {
        ZeltoSimulationSession none(std::nullopt);
        // With no trajectory, the gold default colour and the 0.015 marker size are used, and
        // there is never a marker.
        EXPECT_EQ(none.trajectoryColor(), Float4(1.0f, 0.84f, 0.0f, 1.0f));
        EXPECT_EQ(none.trajectoryMarkerSize(), 0.015f);
        EXPECT_TRUE(none.trajectoryTrailPoints().empty());
        none.updateTrajectoryMarker(Date::fromUnix(1005));
        EXPECT_FALSE(none.missionMarkerState());
    }
    // A colour with fewer than four components is not used; the default gold stays.
    EXPECT_EQ(ZeltoSimulationSession(lineTrajectory({1, 0, 0})).trajectoryColor(), Float4(1.0f, 0.84f, 0.0f, 1.0f));

    ZeltoSimulationSession session(lineTrajectory({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    // With more than four components, the first four become the colour.
    EXPECT_EQ(session.trajectoryColor(), Float4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(session.trajectoryMarkerSize(), 0.03f);
    ASSERT_EQ(session.trajectoryTrailPoints().size(), 3u);
    EXPECT_EQ(session.trajectoryTrailPoints()[0], Float3(1, 0, 0));
    // State (6398.137, 12756.274, -6378.137) km is expected as (x/R, z/R, -y/R) with R = 6378.137,
    // giving 12756.274 → -2 and -6378.137 → -1.
    EXPECT_EQ(session.trajectoryTrailPoints()[2], Float3(6398.137f / 6378.137f, -1, -2));

    // At t = 1000, the first state's time, the marker sits on the first trail point.
    session.updateTrajectoryMarker(Date::fromUnix(1000));
    ASSERT_TRUE(session.missionMarkerState());
    EXPECT_EQ(session.missionMarkerState()->position, Float3(1, 0, 0));
    // Before the first state there is no marker; at 1005, between two states, there is one.
    session.updateTrajectoryMarker(Date::fromUnix(999));
    EXPECT_FALSE(session.missionMarkerState());
    session.updateTrajectoryMarker(Date::fromUnix(1005));
    EXPECT_TRUE(session.missionMarkerState());
    // reset drops the marker but keeps the trail built from the trajectory.
    session.reset();
    EXPECT_FALSE(session.missionMarkerState());
    EXPECT_EQ(session.trajectoryTrailPoints().size(), 3u);
}

TEST(SimulationSessionDeathTest, RefusesUseOffTheMainThread) {
    // The threadsafe style runs the death statement in a fresh process, so a second thread does
    // not upset the fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Using the session off the main thread must end the process with a message naming the class.
    EXPECT_DEATH(
        {
            ZeltoSimulationSession session;
            std::thread([&] { session.reset(); }).join();
        },
        "ZeltoSimulationSession");
}

TEST(SimulationSession, RequestAfterResetOrReloadRunsOnceTheDroppedOneReturns) {
    const std::vector<TLEElements> sets = navigationSets();
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reload" : "reset");
        ZeltoSimulationSession session;
        session.reloadSatellites(sets, PropagatorCaching::none);
        Outcome stale, replaced, fresh;
        session.propagateNow(when, recordInto(stale));
        if (reload) {
            session.reloadSatellites({sets.front()}, PropagatorCaching::none);
        } else {
            session.reset();
        }
        // Waits behind the dropped one instead of being turned away; a later
        // request takes its place.
        session.propagateNow(when + 30, recordInto(replaced));
        session.propagateNow(when + 60, recordInto(fresh));
        EXPECT_TRUE(replaced.called);
        EXPECT_FALSE(replaced.results);
        // The queued request has not run yet; it starts only after the dropped one returns.
        EXPECT_FALSE(fresh.called);
        waitFor(stale);
        EXPECT_FALSE(stale.results);
        waitFor(fresh);
        ASSERT_TRUE(fresh.results);
        EXPECT_EQ(fresh.results->items.size(), reload ? 1u : sets.size());
        ASSERT_TRUE(session.currentSnapshot());
        EXPECT_EQ(session.currentSnapshot()->date, when + 60);
        EXPECT_FALSE(session.isPropagating());
    }
}

// Without a reset or reload, the request that arrives during a propagation is still refused and
// the first one's date stands.
TEST(SimulationSession, ACurrentPropagationStillTurnsTheNextRequestAway) {
    ZeltoSimulationSession session;
    session.reloadSatellites(navigationSets(), PropagatorCaching::none);
    Outcome first, second;
    session.propagateNow(when, recordInto(first));
    session.propagateNow(when + 10, recordInto(second));
    EXPECT_TRUE(second.called);
    EXPECT_FALSE(second.results);
    waitFor(first);
    ASSERT_TRUE(first.results);
    EXPECT_EQ(session.currentSnapshot()->date, when);
}

// No worker thread to be had: the satellites are propagated on the calling
// thread and come back through the main queue as usual; the missing thread
// is said once. (The worker pool reports the workers it could not start by
// failing one round: the next one propagates.)
TEST(SimulationSessionDeathTest, AWorkerThatCannotStartLeavesThePropagationToTheCallingThread) {
    // Inside the child process, exit code 2 marks that new threads could not be refused, and code
    // 1 marks a failed check. Exactly one captured warning is expected, even though two
    // propagations ran.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::log::Capture capture;
            ZeltoSimulationSession session;
            session.reloadSatellites(navigationSets(), PropagatorCaching::none);
            if (!testsupport::refuseNewThreads()) std::_Exit(2);
            Outcome first;
            Outcome second;
            session.propagateNow(when, recordInto(first));
            waitFor(first);
            session.propagateNow(when + 10, recordInto(second));
            waitFor(second);
            const bool ok = second.results && !second.results->items.empty() &&
                            session.gpuStateDate() == when + 10 && !session.isPropagating() &&
                            capture.withPrefix("ZeltoSimulationSession: no thread could be started").size() == 1;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "ZeltoSimulationSession: no thread could be started \\(Resource temporarily unavailable\\); satellites are "
        "propagated on the main thread");
}
