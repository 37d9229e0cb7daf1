/*
 * Compares GPUPropagator, which runs SGP4 in an OpenGL compute kernel, against the CPU
 * SGP4Propagator and BulkPropagator, and tests the SGP4GpuInit set-up. prepare splits element sets
 * three ways. Near-Earth sets go into GPU buffers (gpuNoradIDs, gpuEpochs, gpuSatCount). Slower
 * sets, those under 6.4 revolutions a day in these tests, stay as deepSpaceElements. Sets no orbit
 * can start from are dropped. propagate returns near-Earth results first, in buffer order, then
 * deep-space results, and leaves out any that failed or are not finite. Kernel results are in the
 * rendering frame and in kernel radii, so temeKm converts them back to compare. Each fixture test
 * needs a headless OpenGL 4.5 core device.
 */
#include "ZeltoCore/GPUPropagator.hpp"
#include "ZeltoCore/SGP4Propagator.hpp"

#include "TestSupport/ElementSets.hpp"

#include "Gpu/Device.hpp"
#include "Gpu/Library.hpp"
#include "Gpu/Pipeline.hpp"

#ifndef GL_GLEXT_PROTOTYPES
// With this macro set, glcorearb.h declares function prototypes such as glGetProgramResourceIndex,
// which the layout test calls directly.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>

namespace zelto {
namespace {

using testsupport::elementsOf;
using testsupport::TleFields;

// The unit the kernel reports in.
constexpr double kernelRadiusKm = 6378.135;

// Mean motion is in revolutions a day. The default of 15.5 is the low orbit the coefficient test
// describes as perigee near 350 km.
TleFields withCatalogue(int catalogue, double meanMotion = 15.5) {
    TleFields f;
    f.catalogue = catalogue;
    f.meanMotion = meanMotion;
    return f;
}

const std::vector<TLEElements>& activeSets() {
    // As a function-local static, the catalogue file is parsed once and shared by every test that
    // calls this.
    static const std::vector<TLEElements> sets = testsupport::assetElementSets("tle/active.tle");
    return sets;
}

// TEME kilometres of a kernel position.
Double3 temeKm(Float3 rendering) {
    // Inverts the kernel's (x, z, −y) of TEME. Rendering (0, 1, 0) becomes TEME (0, 0, 6378.135)
    // km, and rendering (0, 0, −1) becomes TEME (0, 6378.135, 0).
    return Double3(rendering.x, -rendering.z, rendering.y) * kernelRadiusKm;
}

std::map<NoradID, NormalizedStateWithVelocity> byNorad(const std::vector<NormalizedStateWithVelocity>& items) {
    std::map<NoradID, NormalizedStateWithVelocity> out;
    // emplace keeps the first item when an ID repeats.
    for (const auto& item : items) out.emplace(item.noradID, item);
    return out;
}

class GPUPropagatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // makeHeadless gives null without a suitable context. A fatal assertion in SetUp stops the
        // test before its body runs, so propagator is never used unset.
        device = platform::gpu::Device::makeHeadless();
        ASSERT_TRUE(device) << "no OpenGL 4.5 core context";
        propagator = GPUPropagator::create(device);
        ASSERT_TRUE(propagator);
    }

    std::shared_ptr<platform::gpu::Device> device;
    std::unique_ptr<GPUPropagator> propagator;
};

// The catalogue snapshot's time; epochs run from a month before it to a day after.
const Date snapshot = Date::fromUTC(2026, 7, 24, 3, 47, 12);

// Apogee radius in km from the element set's mean motion and eccentricity.
double nominalApogeeKm(const TLEElements& e) {
    // Converts revolutions a day into radians a minute; for example, 15.5 gives about 0.0676.
    const double n = e.meanMotion * 2.0 * 3.14159265358979 / 1440.0;
    // The ratio raised to the 2/3 power is scaled by (1 + e) for apogee, then by kernelRadiusKm
    // into kilometres.
    return std::pow(0.0743669161 / n, 2.0 / 3.0) * (1.0 + e.eccentricity) * kernelRadiusKm;
}

TEST_F(GPUPropagatorTest, NearEarthSetsAgreeWithThePackageOverTheActiveCatalogue) {
    const auto& sets = activeSets();
    // The later thresholds rest on the asset holding over 16000 sets, of which over 14000 stay
    // near-Earth.
    ASSERT_GT(sets.size(), 16000u);
    propagator->prepare(sets);
    ASSERT_GT(propagator->gpuSatCount(), 14000u);

    std::map<NoradID, const TLEElements*> setOf;
    // Pointers into the static vector from activeSets, so they stay valid for the whole test.
    for (const auto& e : sets) setOf[e.noradID] = &e;

    // Offsets in days from the snapshot. Because epochs lie up to a month before it, +30 reaches
    // about two months past the oldest epochs, beyond the 65536-minute float step used below.
    for (double days : {-10.0, -3.0, 0.0, 1.0, 7.0, 15.0, 30.0}) {
        const Date date = snapshot + days * 86400.0;
        const auto gpu = byNorad(propagator->propagate(date));
        size_t compared = 0, missing = 0, extra = 0, runaway = 0;
        double worstKm = 0, worstKmPerSecond = 0;
        NoradID worst = 0;
        for (NoradID id : propagator->gpuNoradIDs()) {
            const TLEElements& e = *setOf.at(id);
            const auto reference = SGP4Propagator::create(e);
            // Only sets the CPU runs with the near-Earth sgp4 model are compared; deep-space sets
            // and sets it cannot create are skipped.
            if (!reference || reference->satellite().model() != platform::sgp4::Model::sgp4) continue;
            const auto cpu = reference->propagate(date);
            const auto it = gpu.find(id);
            if (!cpu) {
                // The CPU failed but the GPU still gave a state, so this counts as extra rather
                // than as a mismatch.
                if (it != gpu.end()) ++extra;
                continue;
            }
            // Heavy drag weeks past the epoch: the drag polynomial has run
            // past decay and the model's answer means nothing on either side.
            if (glm::length(cpu->position) > 1.5 * nominalApogeeKm(e)) {
                ++runaway;
                continue;
            }
            if (it == gpu.end()) {
                ++missing;
                continue;
            }
            ++compared;
            // The GPU position is converted to TEME kilometres before the difference is taken.
            const double km = glm::length(temeKm(it->second.position) - cpu->position);
            const double kmPerSecond = glm::length(temeKm(it->second.velocity) - cpu->velocity);
            // The kernel's time is a float: its spacing is 2^-8 minutes up to
            // 2^16 minutes from the epoch (under 0.9 km along the track at
            // most) and twice that beyond.
            const double minutes = std::fabs(date - e.epoch) / 60.0;
            EXPECT_LT(km, minutes < 65536.0 ? 1.0 : 2.0) << id << " at " << days << " days";
            if (km > worstKm) {
                worstKm = km;
                worst = id;
            }
            worstKmPerSecond = std::max(worstKmPerSecond, kmPerSecond);
        }
        // Prints one summary per offset. The worst satellite's minutes from epoch are signed, and
        // 0 is printed when nothing was compared.
        std::printf("%+5.0f days: %zu compared, %zu missing, %zu extra, %zu run away; largest %.3f km (%lld, %.0f min "
                    "from epoch), %.2f m/s\n",
                    days, compared, missing, extra, runaway, worstKm, static_cast<long long>(worst),
                    worst ? (date - setOf.at(worst)->epoch) / 60.0 : 0.0, worstKmPerSecond * 1000.0);
        EXPECT_GT(compared, 14000u) << days;
        // Only satellites right at decay may fail on one side alone.
        EXPECT_LT(missing, 5u) << days;
        EXPECT_LT(extra, 5u) << days;
        // 0.002 km/s is a 2 m/s bound on the largest velocity difference at this offset.
        EXPECT_LT(worstKmPerSecond, 0.002) << days;
    }
}

TEST_F(GPUPropagatorTest, SplitsByMeanMotionAndDropsSetsNoModelStartsFrom) {
    // slow at 6.39 revolutions a day goes to deep space, while boundary at exactly 6.4 stays on
    // the GPU. Eccentricity 1 or zero mean motion is dropped at near-Earth speed, and
    // slowParabolic shows the same at deep-space speed.
    TLEElements slow = elementsOf(withCatalogue(90001, 6.39));
    TLEElements boundary = elementsOf(withCatalogue(90002, 6.4));
    TLEElements low = elementsOf(withCatalogue(90003, 15.5));
    TLEElements parabolic = elementsOf(withCatalogue(90004, 15.5));
    parabolic.eccentricity = 1.0;
    TLEElements still = elementsOf(withCatalogue(90005, 15.5));
    still.meanMotion = 0.0;
    TLEElements slowParabolic = elementsOf(withCatalogue(90006, 2.0));
    slowParabolic.eccentricity = 1.0;

    propagator->prepare(std::vector<TLEElements>{slow, boundary, parabolic, low, still, slowParabolic});
    // The kept sets are in input order: boundary, then low.
    EXPECT_EQ(propagator->gpuNoradIDs(), (std::vector<NoradID>{90002, 90003}));
    EXPECT_EQ(propagator->gpuSatCount(), 2u);
    EXPECT_EQ(propagator->gpuEpochs(), (std::vector<Date>{boundary.epoch, low.epoch}));
    ASSERT_EQ(propagator->deepSpaceElements().size(), 1u);
    EXPECT_EQ(propagator->deepSpaceElements()[0].noradID, 90001);
    EXPECT_TRUE(propagator->hasBuffers());

    // Near-Earth ones first in buffer order, then the deep-space ones.
    std::vector<NoradID> ids;
    // One hour after slow's epoch; all three kept sets must appear.
    for (const auto& item : propagator->propagate(slow.epoch + 3600.0)) ids.push_back(item.noradID);
    EXPECT_EQ(ids, (std::vector<NoradID>{90002, 90003, 90001}));
}

TEST_F(GPUPropagatorTest, DeepSpaceSetsMatchTheBulkPropagation) {
    // Near one revolution a day with almost no inclination; both this set and the 2.0 set go to
    // deep space.
    TleFields geo = withCatalogue(90010, 1.0027);
    geo.inclination = 0.05;
    const std::vector<TLEElements> sets{elementsOf(geo), elementsOf(withCatalogue(90011, 2.0))};
    propagator->prepare(sets);
    const Date date = sets[0].epoch + 86400.0 * 3;
    const auto gpu = propagator->propagate(date);
    const auto cpu = byNorad(BulkPropagator::propagateToNormalizedWithVelocity(sets, date));
    ASSERT_EQ(gpu.size(), 2u);
    for (const auto& item : gpu) {
        const auto& expected = cpu.at(item.noradID);
        // Exact equality: deep-space states must be the very values
        // BulkPropagator::propagateToNormalizedWithVelocity gives, with no tolerance.
        EXPECT_EQ(item.position, expected.position);
        EXPECT_EQ(item.velocity, expected.velocity);
    }
}

TEST_F(GPUPropagatorTest, RenderingFrameAxesAndKernelUnits) {
    const TLEElements iss = elementsOf(withCatalogue(90020, 15.5));
    propagator->prepare(std::vector<TLEElements>{iss});
    const Date date = iss.epoch + 1800.0;
    const auto gpu = propagator->propagate(date);
    ASSERT_EQ(gpu.size(), 1u);
    const auto cpu = SGP4Propagator::create(iss)->propagate(date);
    ASSERT_TRUE(cpu);
    // (x, z, -y) of TEME, in radii of 6378.135 km and radii per second.
    const Double3 p = cpu->position / kernelRadiusKm, v = cpu->velocity / kernelRadiusKm;
    // Worked mapping: TEME (a, b, c) km becomes (a, c, −b) / 6378.135. The bounds are 10 m in
    // position and 1 cm/s in velocity, expressed in kernel units.
    const Float3 expectedPosition(p.x, p.z, -p.y), expectedVelocity(v.x, v.z, -v.y);
    EXPECT_LT(glm::length(gpu[0].position - expectedPosition), 0.01 / kernelRadiusKm);
    EXPECT_LT(glm::length(gpu[0].velocity - expectedVelocity), 1e-5 / kernelRadiusKm);
}

TEST_F(GPUPropagatorTest, ADecayedSatelliteIsAbsentOnlyWhereItHasDecayed) {
    // 16.35 revolutions a day with bstar 0.09, so the CPU model fails within ten days, as checked
    // below.
    TleFields decaying = withCatalogue(90030, 16.35);
    decaying.bstar = 0.09;
    const std::vector<TLEElements> sets{elementsOf(withCatalogue(90031)), elementsOf(decaying),
                                        elementsOf(withCatalogue(90032, 3.0))};
    propagator->prepare(sets);
    ASSERT_EQ(propagator->gpuSatCount(), 2u);

    const Date early = sets[1].epoch + 600.0;
    const Date late = sets[1].epoch + 10 * 86400.0;
    // The CPU model must succeed ten minutes after epoch and fail ten days after it, so the GPU
    // expectations test a real decay.
    ASSERT_TRUE(SGP4Propagator::create(sets[1])->propagate(early));
    ASSERT_FALSE(SGP4Propagator::create(sets[1])->propagate(late));

    auto idsAt = [&](Date date) {
        std::vector<NoradID> ids;
        for (const auto& item : propagator->propagate(date)) ids.push_back(item.noradID);
        return ids;
    };
    // 90032 at 3.0 revolutions a day is deep-space, so it follows the near-Earth 90031.
    EXPECT_EQ(idsAt(late), (std::vector<NoradID>{90031, 90032}));
    // Still prepared: an earlier instant brings it back.
    EXPECT_EQ(idsAt(early), (std::vector<NoradID>{90031, 90030, 90032}));
}

TEST_F(GPUPropagatorTest, StatesThatAreNotFiniteAreLeftOut) {
    const std::vector<TLEElements> sets{elementsOf(withCatalogue(90040)), elementsOf(withCatalogue(90041, 2.0))};
    propagator->prepare(sets);
    // A NaN time passes every one of the kernel's threshold tests.
    EXPECT_TRUE(propagator->propagate(Date{std::nan("")}).empty());
    // At the epoch both sets come back, so the empty result above comes from the NaN time alone.
    EXPECT_EQ(propagator->propagate(sets[0].epoch).size(), 2u);
}

TEST_F(GPUPropagatorTest, EmptyPreparationReleasesTheBuffers) {
    propagator->prepare(std::vector<TLEElements>{elementsOf(withCatalogue(90050))});
    EXPECT_TRUE(propagator->hasBuffers());
    // An empty input must free the buffers and zero the count, and a later propagate returns
    // nothing.
    propagator->prepare({});
    EXPECT_FALSE(propagator->hasBuffers());
    EXPECT_EQ(propagator->gpuSatCount(), 0u);
    EXPECT_TRUE(propagator->propagate(Date::fromUTC(2026, 7, 24)).empty());
}

TEST_F(GPUPropagatorTest, PreparingAgainReplacesEverything) {
    propagator->prepare(std::vector<TLEElements>{elementsOf(withCatalogue(90060)), elementsOf(withCatalogue(90061, 2.0))});
    const std::vector<TLEElements> second{elementsOf(withCatalogue(90062, 14.0))};
    // The second prepare must clear the deep-space list as well; 90061 at 2.0 revolutions a day is
    // gone.
    propagator->prepare(second);
    EXPECT_EQ(propagator->gpuNoradIDs(), (std::vector<NoradID>{90062}));
    EXPECT_TRUE(propagator->deepSpaceElements().empty());
    const auto result = propagator->propagate(second[0].epoch);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].noradID, 90062);
}

TEST(GPUPropagator, WhenTheKernelCannotRunTheDeepSpaceResultsRemain) {
    // A device that hands out no buffer large enough for the records.
    auto device = platform::gpu::Device::makeHeadless({.maxBufferLength = 64});
    ASSERT_TRUE(device);
    auto propagator = GPUPropagator::create(device);
    ASSERT_TRUE(propagator);
    const std::vector<TLEElements> sets{elementsOf(withCatalogue(90070)), elementsOf(withCatalogue(90071, 2.0)),
                                        elementsOf(withCatalogue(90072, 1.5))};
    propagator->prepare(sets);
    // The one near-Earth set is still counted but has no buffers, so propagate returns only the
    // deep-space 90071 and 90072.
    EXPECT_EQ(propagator->gpuSatCount(), 1u);
    EXPECT_FALSE(propagator->hasBuffers());
    std::vector<NoradID> ids;
    for (const auto& item : propagator->propagate(sets[0].epoch + 60.0)) ids.push_back(item.noradID);
    EXPECT_EQ(ids, (std::vector<NoradID>{90071, 90072}));
}

// A null device makes create return nothing instead of a propagator.
TEST(GPUPropagator, CreationWithoutADeviceGivesNothing) { EXPECT_FALSE(GPUPropagator::create(nullptr)); }

TEST(GPUPropagator, DispatchCoversEverySatelliteInGroupsOfAtMost256) {
    struct Case {
        size_t count;
        int limit;
        size_t width, groups;
    };
    // Worked cases: width = min(limit, 256) and groups = count / width rounded up. So 1000 at
    // limit 64 gives 15.6, rounded to 16 groups; 257 at 256 gives 2 groups; 0 gives 0 groups.
    for (const Case& c : {Case{1000, 1024, 256, 4}, Case{1000, 256, 256, 4}, Case{1000, 64, 64, 16},
                          Case{256, 256, 256, 1}, Case{257, 256, 256, 2}, Case{1, 256, 256, 1}, Case{0, 256, 256, 0}}) {
        const auto d = GPUPropagator::dispatchFor(c.count, c.limit);
        EXPECT_EQ(d.threadsPerGroup, c.width) << c.count << " / " << c.limit;
        EXPECT_EQ(d.groups, c.groups) << c.count << " / " << c.limit;
    }
}

TEST(SGP4GpuCoefficients, DragParameterAndFullDragModelFollowThePerigee) {
    struct Case {
        double perigeeKm, sKm;
    };
    // The cases put s at 20 km for perigees up to 98 km, 42 km at 120 km, and 78 km from 156 km
    // up.
    for (const Case& c : {Case{97, 20}, Case{98, 20}, Case{120, 42}, Case{156, 78}, Case{200, 78}, Case{500, 78}})
        EXPECT_DOUBLE_EQ(SGP4GpuInit::dragParameterKm(c.perigeeKm), c.sKm) << c.perigeeKm;
    // isHighAltitude is true only above 220 km; 220 itself is false.
    EXPECT_FALSE(SGP4GpuInit::isHighAltitude(219.0));
    EXPECT_FALSE(SGP4GpuInit::isHighAltitude(220.0));
    EXPECT_TRUE(SGP4GpuInit::isHighAltitude(220.001));
}

TEST(SGP4GpuCoefficients, LowPerigeeAndNearCircularOrbitsDropTheirDragTerms) {
    // About 15.5 revolutions a day: perigee near 350 km, the full model.
    const auto high = SGP4GpuInit::computeCoefficients(elementsOf(withCatalogue(90080, 15.5)));
    ASSERT_TRUE(high);
    // isHighAlt is a float flag: 1.0 selects the full drag model.
    EXPECT_EQ(high->isHighAlt, 1.0f);
    EXPECT_NE(high->d2, 0.0f);
    EXPECT_NE(high->t5cof, 0.0f);
    EXPECT_NE(high->omgcof, 0.0f);
    EXPECT_NE(high->xmcof, 0.0f);
    EXPECT_FLOAT_EQ(high->t2cof, 1.5f * high->cc1);
    EXPECT_FLOAT_EQ(high->cosio2, high->cosio * high->cosio);
    // Padding must be written as zero.
    EXPECT_EQ(high->_pad1, 0.0f);

    // 16.3 revolutions a day: perigee under 220 km, the simplified model.
    const auto low = SGP4GpuInit::computeCoefficients(elementsOf(withCatalogue(90081, 16.3)));
    ASSERT_TRUE(low);
    EXPECT_EQ(low->isHighAlt, 0.0f);
    // With the simplified model these drag terms must all be zero, while cc1 stays non-zero.
    for (float field : {low->cc5, low->d2, low->d3, low->d4, low->delmo, low->t3cof, low->t4cof, low->t5cof,
                        low->sinmao, low->omgcof, low->xmcof})
        EXPECT_EQ(field, 0.0f);
    EXPECT_NE(low->cc1, 0.0f);

    // Eccentricity 5e-5: full model, but no perigee or mean-anomaly drag.
    TleFields circular = withCatalogue(90082, 15.5);
    // Eccentricity 5e-5 keeps the full model but zeroes omgcof and xmcof.
    circular.eccentricity = 0.00005;
    const auto round = SGP4GpuInit::computeCoefficients(elementsOf(circular));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->isHighAlt, 1.0f);
    EXPECT_EQ(round->omgcof, 0.0f);
    EXPECT_EQ(round->xmcof, 0.0f);
    EXPECT_NE(round->d2, 0.0f);
}

TEST(SGP4GpuCoefficients, RefusesWhatNoOrbitStartsFrom) {
    // An eccentricity of 1 or more, a negative one, or NaN gives no coefficients; so do a zero,
    // negative or NaN mean motion below.
    for (double e : {1.0, 1.5, -0.1, std::nan("")}) {
        TLEElements set = elementsOf(withCatalogue(90090));
        set.eccentricity = e;
        EXPECT_FALSE(SGP4GpuInit::computeCoefficients(set)) << e;
    }
    for (double n : {0.0, -1.0, std::nan("")}) {
        TLEElements set = elementsOf(withCatalogue(90091));
        set.meanMotion = n;
        EXPECT_FALSE(SGP4GpuInit::computeCoefficients(set)) << n;
    }
}

TEST_F(GPUPropagatorTest, KernelRecordLayoutsMatchTheCpuStructs) {
    // Compiles kernelSource and links the sgp4_propagate pipeline, so that GL can be queried for
    // the kernel's buffer layout.
    const auto library = platform::gpu::Library::make(device, GPUPropagator::kernelSource());
    const auto function = library->makeFunction("sgp4_propagate");
    ASSERT_TRUE(function);
    const auto pipeline = platform::gpu::ComputePipelineState::make(device, *function);
    const GLuint program = pipeline->program();
    // Returns −1 for a name GL does not know, so a renamed kernel field fails the comparison
    // instead of crashing.
    auto property = [&](const char* name, GLenum what) {
        const GLuint index = glGetProgramResourceIndex(program, GL_BUFFER_VARIABLE, name);
        if (index == GL_INVALID_INDEX) return -1;
        GLint value = -1;
        glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, index, 1, &what, 1, nullptr, &value);
        return value;
    };
    // Consecutive coefficient records are 144 bytes apart in the kernel; each field offset below
    // must equal offsetof in the CPU struct.
    EXPECT_EQ(property("coefficients[0].a0", GL_TOP_LEVEL_ARRAY_STRIDE), 144);
    struct Field {
        const char* name;
        size_t offset;
    };
    for (const Field& f : {Field{"coefficients[0].a0", offsetof(SGP4GpuCoefficients, a0)},
                           Field{"coefficients[0].mdot", offsetof(SGP4GpuCoefficients, mdot)},
                           Field{"coefficients[0].xnodcf", offsetof(SGP4GpuCoefficients, xnodcf)},
                           Field{"coefficients[0].delmo", offsetof(SGP4GpuCoefficients, delmo)},
                           Field{"coefficients[0].aycof", offsetof(SGP4GpuCoefficients, aycof)},
                           Field{"coefficients[0].isHighAlt", offsetof(SGP4GpuCoefficients, isHighAlt)},
                           Field{"coefficients[0].pad3", offsetof(SGP4GpuCoefficients, _pad3)},
                           Field{"outputs[0].pz", offsetof(SGP4GpuOutput, pz)},
                           Field{"outputs[0].vx", offsetof(SGP4GpuOutput, vx)},
                           Field{"outputs[0].error", offsetof(SGP4GpuOutput, error)},
                           Field{"outputs[0].pad", offsetof(SGP4GpuOutput, pad)}})
        EXPECT_EQ(property(f.name, GL_OFFSET), static_cast<GLint>(f.offset)) << f.name;
    // Output records are 32 bytes apart, and minutes is a packed array of 4-byte values.
    EXPECT_EQ(property("outputs[0].px", GL_TOP_LEVEL_ARRAY_STRIDE), 32);
    EXPECT_EQ(property("minutes[0]", GL_ARRAY_STRIDE), 4);
}

} // namespace
} // namespace zelto
