/*
 * Tests single-satellite SGP4 propagation, the bulk propagator that runs many element sets in
 * parallel, and forEachBounded, which caps how many children run at once. TleFields from the test
 * support builds element sets with one field changed at a time. decaying gives a set that
 * propagates at its epoch but fails a month later, which the bulk tests use to check that failures
 * are left out. Bulk results are compared for exact equality with single propagation, so the
 * parallel and vector-lane paths must match it bit for bit.
 */
#include "ZeltoCore/BoundedParallel.hpp"
#include "ZeltoCore/BulkPropagator.hpp"
#include "ZeltoCore/CoordinateTransforms.hpp"
#include "ZeltoCore/SGP4Propagator.hpp"

#include "TestSupport/ElementSets.hpp"

#include <glm/geometric.hpp>
#include <tbb/global_control.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace zelto {
namespace {

using testsupport::elementsOf;
using testsupport::TleFields;

// Default fields with only the catalogue number changed, so that bulk inputs get distinct keys.
TleFields withCatalogue(int catalogue) {
    TleFields f;
    f.catalogue = catalogue;
    return f;
}

// Low and heavily dragged: fine at epoch, decayed a few days on.
TleFields decaying() {
    TleFields f = withCatalogue(90100);
    f.meanMotion = 16.35;
    f.bstar = 0.09;
    return f;
}

// A NaN or infinity in any of the three components makes this false.
bool isFinite(const Double3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The wrapper converts a date into minutes since the element epoch and converts the package's
// metres into kilometres. The loop checks the epoch itself, 90 minutes before it and 12 hours
// after it.
TEST(SGP4Propagator, MinutesCountFromTheElementSetEpochInKilometres) {
    const TLEElements elements = elementsOf(TleFields{});
    const auto propagator = SGP4Propagator::create(elements);
    ASSERT_TRUE(propagator);
    EXPECT_EQ(propagator->elements(), elements);
    EXPECT_EQ(propagator->satellite().model(), platform::sgp4::Model::sgp4);

    for (double minutes : {0.0, -90.0, 720.0}) {
        // Date arithmetic is in seconds, hence minutes * 60.
        const Date date = elements.epoch + minutes * 60.0;
        const auto result = propagator->propagate(date);
        ASSERT_TRUE(result) << minutes;
        const auto metres = propagator->satellite().propagate(minutes);
        ASSERT_TRUE(metres);
        for (int i = 0; i < 3; ++i) {
            // Tolerances of 1e-9 km and 1e-12 km/s allow for nothing beyond the rounding of the
            // division by 1000.
            EXPECT_NEAR(result->position[i], metres.position[i] / 1000.0, 1e-9);
            EXPECT_NEAR(result->velocity[i], metres.velocity[i] / 1000.0, 1e-12);
        }
        EXPECT_EQ(result->date, date);
        const double radius = std::sqrt(glm::dot(result->position, result->position));
        // The radius of the default set must stay between 6600 and 6900 km at every checked time.
        EXPECT_GT(radius, 6600.0);
        EXPECT_LT(radius, 6900.0);
    }
}

TEST(SGP4Propagator, RefusedSetsGiveNoPropagator) {
    TleFields otherNumber;
    otherNumber.catalogueLine2 = 90002;
    TleFields typeOne;
    typeOne.ephemerisType = '1';
    for (const auto& f : {otherNumber, typeOne}) EXPECT_FALSE(SGP4Propagator::create(elementsOf(f)));

    TLEElements garbled = elementsOf(TleFields{});
    garbled.line2.replace(10, 3, "x.y");
    EXPECT_FALSE(SGP4Propagator::create(garbled));
}

// A failed propagation returns an error value rather than throwing. The error carries a kind other
// than none and a non-empty text.
TEST(SGP4Propagator, FailureCarriesThePackageError) {
    const TLEElements elements = elementsOf(decaying());
    const auto propagator = SGP4Propagator::create(elements);
    ASSERT_TRUE(propagator);
    EXPECT_TRUE(propagator->propagate(elements.epoch));
    // 30 days = 30 * 86400 s, far enough for the decaying set to fail.
    const auto late = propagator->propagate(elements.epoch + 30 * 86400.0);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().kind, platform::sgp4::ErrorKind::none);
    EXPECT_STRNE(late.error().text(), "");
}

// Every entry point returns an empty result for an empty input, whether it takes element sets or
// prebuilt propagators.
TEST(BulkPropagator, EmptyInputGivesEmptyResults) {
    const std::vector<TLEElements> none;
    EXPECT_TRUE(BulkPropagator::propagate(none, Date{}).empty());
    EXPECT_TRUE(BulkPropagator::propagateToNormalized(none, Date{}).empty());
    EXPECT_TRUE(BulkPropagator::propagateToNormalizedWithVelocity(none, Date{}).empty());
    const std::vector<SGP4Propagator> noPropagators;
    EXPECT_TRUE(BulkPropagator::propagate(noPropagators, Date{}).empty());
}

// The refused set never appears. The decaying set appears at its epoch and is gone 30 days on,
// while the healthy ones remain, so the counts are 3 and then 2.
TEST(BulkPropagator, LeavesOutRefusedAndFailedSatellitesOnly) {
    TleFields refused = withCatalogue(90003);
    refused.catalogueLine2 = 90004;
    std::vector<TLEElements> input = {elementsOf(withCatalogue(90001)), elementsOf(refused),
                                      elementsOf(withCatalogue(90002)), elementsOf(decaying())};
    const Date epoch = input.front().epoch;

    const auto early = BulkPropagator::propagate(input, epoch);
    EXPECT_EQ(early.size(), 3u);
    EXPECT_TRUE(early.count(90001) && early.count(90002) && early.count(90100));
    EXPECT_FALSE(early.count(90003));

    const auto late = BulkPropagator::propagate(input, epoch + 30 * 86400.0);
    EXPECT_EQ(late.size(), 2u);
    EXPECT_FALSE(late.count(90100));
}

TEST(BulkPropagator, MatchesSinglePropagationAndTheRenderingFrame) {
    std::vector<TLEElements> input;
    for (int i = 0; i < 200; ++i) {
        TleFields f = withCatalogue(91000 + i);
        f.meanAnomaly = i * 1.7;
        f.meanMotion = i % 3 == 0 ? 1.0027 : 14.0 + i * 0.01;  // some deep space
        input.push_back(elementsOf(f));
    }
    const Date date = input.front().epoch + 3600.0;
    const auto map = BulkPropagator::propagate(input, date);
    ASSERT_EQ(map.size(), input.size());
    std::vector<SGP4Propagator> propagators;
    // Dereferences without a check, because the map having one entry per input already shows that
    // every set was accepted.
    for (const auto& e : input) propagators.push_back(*SGP4Propagator::create(e));
    EXPECT_EQ(BulkPropagator::propagate(propagators, date), map);

    for (const auto& e : input) {
        const auto single = SGP4Propagator::create(e)->propagate(date);
        ASSERT_TRUE(single);
        EXPECT_EQ(map.at(e.noradID), *single);
    }

    const auto withVelocity = BulkPropagator::propagateToNormalizedWithVelocity(input, date);
    const auto fromPropagators = BulkPropagator::propagateToNormalizedWithVelocity(propagators, date);
    const auto positions = BulkPropagator::propagateToNormalized(input, date);
    ASSERT_EQ(withVelocity.size(), map.size());
    ASSERT_EQ(fromPropagators.size(), map.size());
    ASSERT_EQ(positions.size(), map.size());
    for (const auto& item : withVelocity) {
        const auto& state = map.at(item.noradID);
        EXPECT_EQ(item.position, CoordinateTransforms::temeToRendering(state.position));
        EXPECT_EQ(item.velocity, CoordinateTransforms::temeVelocityToRendering(state.velocity));
    }
    for (const auto& item : positions)
        EXPECT_EQ(item.position, CoordinateTransforms::temeToRendering(map.at(item.noradID).position));
}

TEST(BulkPropagator, PropagatorsSideBySideGiveEachPropagatorsOwnResult) {
    // Near-Earth circular orbits (which the package pairs in its vector
    // lanes) mixed with deep-space, eccentric and decaying ones, in runs that
    // do not fill a child evenly.
    std::vector<SGP4Propagator> propagators;
    for (int i = 0; i < 29; ++i) {
        // Indices 3, 10, 17 and 24 take the decaying set. The catalogue is overwritten afterwards
        // because decaying carries its own number.
        TleFields f = i % 7 == 3 ? decaying() : withCatalogue(94000 + i);
        f.catalogue = 94000 + i;
        f.meanAnomaly = i * 11.0;
        if (i % 5 == 1) f.meanMotion = 1.0027;             // geostationary: deep space
        if (i % 6 == 2) f.eccentricity = 0.25;   // eccentric
        propagators.push_back(*SGP4Propagator::create(elementsOf(f)));
    }
    const Date epoch = propagators.front().elements().epoch;
    // At day 30 at least one decaying set must fail. Every failure must be absent from the map, so
    // the map size plus the failures equals the input count.
    for (double days : {0.0, 2.5, 30.0}) {
        SCOPED_TRACE(days);
        const Date date = epoch + days * 86400.0;
        const auto map = BulkPropagator::propagate(propagators, date);
        size_t failed = 0;
        for (const auto& p : propagators) {
            const auto alone = p.propagate(date);
            if (!alone) {
                ++failed;
                EXPECT_FALSE(map.count(p.elements().noradID));
                continue;
            }
            ASSERT_TRUE(map.count(p.elements().noradID));
            EXPECT_EQ(map.at(p.elements().noradID), *alone);
        }
        EXPECT_EQ(map.size() + failed, propagators.size());
        if (days == 30.0) {
            EXPECT_GT(failed, 0u);
        }
    }
}

TEST(BulkPropagator, PropagatorsOfCircularLowOrbitsGoThroughThePackagesLanes) {
    // Full children of near-Earth circular orbits: every satellite has a
    // partner, so every result comes from the package's vector lanes.
    std::vector<SGP4Propagator> propagators;
    // Ten times maxTogether propagators, so the input divides into full children with nothing left
    // over.
    for (int i = 0; i < 10 * static_cast<int>(SGP4Propagator::maxTogether); ++i) {
        TleFields f = withCatalogue(95000 + i);
        f.meanAnomaly = i * 7.0;
        f.raan = i * 3.0;
        propagators.push_back(*SGP4Propagator::create(elementsOf(f)));
    }
    const Date date = propagators.front().elements().epoch + 3600.0;
    struct Pass {
        const char* what;
        std::function<size_t()> run;  // gives the number of results
    };
    const Pass passes[] = {
        {"to a map", [&] { return BulkPropagator::propagate(propagators, date).size(); }},
        {"to the rendering frame",
         [&] { return BulkPropagator::propagateToNormalizedWithVelocity(propagators, date).size(); }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        // A fresh lanes counter is built before each pass. The test expects its satellites() to
        // equal the number of propagators once the pass has run.
        const platform::sgp4::LaneCount lanes;
        EXPECT_EQ(pass.run(), propagators.size());
        EXPECT_EQ(lanes.satellites(), propagators.size());
    }
}

TEST(BulkPropagator, DuplicateNoradNumbersKeepTheLaterInput) {
    // Two different sets under one number: the later one in the input wins,
    // every time, whatever order the children finish in.
    TleFields first = withCatalogue(90500);
    TleFields second = first;
    second.meanAnomaly = 10.0;
    std::vector<TLEElements> input;
    // 300 distinct sets, then number 90500 is inserted at index 5 and appended again at the end
    // with another mean anomaly, which gives 301 keys.
    for (int i = 0; i < 300; ++i) input.push_back(elementsOf(withCatalogue(92000 + i)));
    input.insert(input.begin() + 5, elementsOf(first));
    input.push_back(elementsOf(second));
    const Date date = input.front().epoch;
    // The expected state comes from the last input, the second copy of 90500.
    const auto expected = SGP4Propagator::create(input.back())->propagate(date);
    ASSERT_TRUE(expected);

    // Repeated because the order in which children finish can change from run to run.
    for (int run = 0; run < 20; ++run) {
        const auto map = BulkPropagator::propagate(input, date);
        EXPECT_EQ(map.size(), 301u);
        EXPECT_EQ(map.at(90500), *expected);
        const auto items = BulkPropagator::propagateToNormalizedWithVelocity(input, date);
        EXPECT_EQ(items.size(), 301u);
    }
}

TEST(BulkPropagator, ManyDuplicatesRacingKeepTheLastInputOfEach) {
    // 200 numbers, each three times with different mean anomalies, the
    // copies far apart so that different workers handle them: the list
    // holds each number once, the last copy's state, in input order.
    std::vector<TLEElements> input;
    // Copy 0 fills indices 0 to 199, copy 1 fills 200 to 399 and copy 2 fills 400 to 599, so
    // output item i must match input[400 + i].
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < 200; ++i) {
            TleFields fields = withCatalogue(93000 + i);
            // The offset 10 * copy makes the three copies of one number differ, so keeping the
            // wrong copy shows up in the position.
            fields.meanAnomaly = 10.0 * copy + i % 7;
            input.push_back(elementsOf(fields));
        }
    const Date date = input.front().epoch;
    for (int run = 0; run < 10; ++run) {
        const auto items = BulkPropagator::propagateToNormalizedWithVelocity(input, date);
        ASSERT_EQ(items.size(), 200u);
        for (size_t i = 0; i < items.size(); ++i) {
            const TLEElements& last = input[400 + i];
            EXPECT_EQ(items[i].noradID, last.noradID);
            const auto state = SGP4Propagator::create(last)->propagate(date);
            EXPECT_EQ(items[i].position, CoordinateTransforms::temeToRendering(state->position));
        }
    }
}

// When the later duplicate fails, the earlier result stays instead of the key disappearing.
TEST(BulkPropagator, ALaterDuplicateThatFailsLeavesTheEarlierResult) {
    TleFields healthy = withCatalogue(90600);
    TleFields failing = decaying();
    failing.catalogue = 90600;
    const std::vector<TLEElements> input = {elementsOf(healthy), elementsOf(failing)};
    const Date late = input.front().epoch + 30 * 86400.0;
    const auto map = BulkPropagator::propagate(input, late);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(90600), *SGP4Propagator::create(input.front())->propagate(late));
}

// Children that fill the window hold it full for a while before any of them
// finishes, so a child beyond the bound would have every chance to start
// meanwhile. The pool is made wide enough for the window to fill, whatever
// this machine's core count.
TEST(BoundedParallel, FillsTheWindowAndStartsTheNextChildOnlyAfterOneFinishes) {
    // Caps the thread pool at 2 * maxChildrenInFlight + 1 for the scope of pool, so a wider window
    // than the bound could physically run.
    tbb::global_control pool(tbb::global_control::max_allowed_parallelism, 2 * BulkPropagator::maxChildrenInFlight + 1);
    // Runs with a small bound of 2 and with the bound the bulk propagator uses.
    for (size_t bound : {size_t{2}, BulkPropagator::maxChildrenInFlight}) {
        SCOPED_TRACE(bound);
        std::atomic<int> inFlight{0}, highest{0}, finished{0}, startedBeforeAnyFinished{0};
        std::atomic<bool> released{false};
        // 3 * bound + 5 items, so the window must refill several times.
        std::vector<std::atomic<int>> runs(3 * bound + 5);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        forEachBounded(runs.size(), bound, 2 * BulkPropagator::maxChildrenInFlight, [&](size_t i) {
            // inFlight counts children currently inside the body. startedBeforeAnyFinished counts
            // starts while finished is still 0 and must end equal to bound.
            const int now = ++inFlight;
            if (finished.load() == 0) ++startedBeforeAnyFinished;
            int seen = highest.load();
            // Raises highest to now if now is larger. compare_exchange_weak reloads seen on
            // failure, so the loop ends once highest is at least now.
            while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
            // The child that fills the window waits 100 ms before releasing, giving any child
            // beyond the bound time to start wrongly.
            if (now == static_cast<int>(bound) && !released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                released = true;
            }
            // Every child holds until release, so none finishes before the window is full. giveUp
            // ends the wait after 20 s if release never comes.
            while (!released && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[i];
            --inFlight;
            ++finished;
        });
        EXPECT_EQ(highest.load(), static_cast<int>(bound));
        EXPECT_EQ(startedBeforeAnyFinished.load(), static_cast<int>(bound));
        // Each index must run exactly once.
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
}

TEST(BulkPropagator, WholeActiveCatalogueStaysFinite) {
    // More than 10000 sets from a catalogue asset, propagated from 400 days before a fixed
    // snapshot to 365 days after it.
    const auto sets = testsupport::assetElementSets("tle/active.tle");
    ASSERT_GT(sets.size(), 10000u);
    const Date snapshot = Date::fromUTC(2026, 7, 24, 3, 47, 12);
    for (double days : {-400.0, -3.0, 0.0, 0.25, 30.0, 365.0}) {
        const auto map = BulkPropagator::propagate(sets, snapshot + days * 86400.0);
        // More than nine tenths of the sets must succeed at every offset, and every returned state
        // must be finite.
        EXPECT_GT(map.size(), sets.size() * 9 / 10) << days;
        for (const auto& [id, state] : map) {
            ASSERT_TRUE(isFinite(state.position) && isFinite(state.velocity)) << id << " at " << days;
        }
    }
}

} // namespace
} // namespace zelto
