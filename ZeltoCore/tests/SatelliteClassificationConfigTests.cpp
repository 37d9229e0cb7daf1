/*
 * Tests the satellite-classification configuration in three stages. decodeSatelliteConfig parses
 * JSON text into a raw form and rejects the whole file on a type error.
 * SatelliteClassification::buildConfig turns the raw form into the final configuration and fills
 * per-key fallbacks. loadConfiguration reads "satellite-config.json" from the ZeltoCore resource
 * folder and falls back to compiledDefaults, printing one line, when the file is missing or does
 * not decode. Bucket colours and dot scales are derived from bucketOrder and the shell,
 * constellation and dot-scale tables. shared() gives one instance to all threads.
 */
#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/ZeltoConstants.hpp"

#include <Bundle/Bundle.hpp>

#include "TestSupport/Assets.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

using namespace zelto;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const SatelliteClassificationConfig& defaults() { return SatelliteClassification::compiledDefaults(); }

// The eight keys a file must carry, with small values.
json requiredOnly() {
    // The base document for the build and decode tests, each of which changes one key.
    return json::parse(R"({
        "shellColors": {"1": [1, 0, 0, 1]},
        "constellationColors": {"starlink": [1, 1, 1, 1], "other": [0.1, 0.2, 0.3, 1]},
        "sizes": {"leo": 0.01},
        "orbitalRanges": {"geo": [0.9, 1.1]},
        "bucketOrder": ["shell1", "starlink", "other"],
        "nonLeoBuckets": ["other"],
        "dotScales": {"leo": 1.5, "nonLeo": 2.5},
        "corvaneNoradIDs": [1, 2]
    })");
}

// Decodes and then builds. A decode failure is recorded as a test failure, and a
// default-constructed configuration is returned so the calling test can go on.
SatelliteClassificationConfig build(const json& j) {
    const auto raw = decodeSatelliteConfig(j.dump());
    EXPECT_TRUE(raw) << j.dump();
    return raw ? SatelliteClassification::buildConfig(*raw) : SatelliteClassificationConfig{};
}

void expectColor(const Color& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

// The colours on which the compiled set and the per-key fallbacks agree.
void expectSharedColourDefaults(const SatelliteClassificationConfig& c) {
    expectColor(c.followTrailColor, 1, 1, 0.4f, 0.8f);
    expectColor(c.islIntraPlaneColor, 0.3f, 0.9f, 0.4f, 0.25f);
    expectColor(c.islCrossPlaneColor, 0.3f, 0.7f, 0.9f, 0.15f);
    expectColor(c.borderColor, 0.9f, 0.8f, 0.1f, 0.5f);
    expectColor(c.borderDayColor, 1, 0.9f, 0.3f, 1);
    expectColor(c.borderNightColor, 0.3f, 0.25f, 0.1f, 0.35f);
    expectColor(c.clearColor, 0.039f, 0.043f, 0.063f, 1);
}

// A resource folder holding one "satellite-config.json".
struct ConfigFolder {
    testsupport::TempDir folder{"zelto-config"};
    fs::path dir = folder.path();
    explicit ConfigFolder(const std::string& contents, bool writeFile = true) {
        // With writeFile false the folder stays empty, which gives the missing-file case.
        if (writeFile) std::ofstream(dir / "satellite-config.json") << contents;
    }
};

// Loads through the resource lookup with `contents` as the file; returns the
// configuration and what went to standard output.
std::pair<SatelliteClassificationConfig, std::string> loadWith(const std::string& contents, bool writeFile = true) {
    // The folder and the override both live until the return, so they cover the load.
    ConfigFolder folder(contents, writeFile);
    platform::ScopedBundleOverride override("ZeltoCore", folder.dir);
    ::testing::internal::CaptureStdout();
    auto config = SatelliteClassification::loadConfiguration();
    return {std::move(config), ::testing::internal::GetCapturedStdout()};
}

// The only text expected when loading falls back; any other output makes the comparison fail.
constexpr const char* kFallbackLine =
    "SatelliteClassification: failed to load satellite-config.json, using compiled defaults\n";

} // namespace

TEST(CompiledDefaults, TopLevelValues) {
    const auto& c = defaults();
    EXPECT_FLOAT_EQ(c.dotScaleLEO, 1.4f);
    EXPECT_FLOAT_EQ(c.dotScaleNonLEO, 2.2f);
    expectSharedColourDefaults(c);
    EXPECT_EQ(c.legendKeys, (std::vector<std::string>{"starlink", "gps", "glonass", "galileo", "weather", "stations",
                                                      "iridium", "geo"}));
    EXPECT_DOUBLE_EQ(c.propagationInterval, 2.0);
    EXPECT_DOUBLE_EQ(c.leoMinMeanMotion, 11.0);
    ASSERT_TRUE(c.starIntensity);
    EXPECT_FLOAT_EQ(*c.starIntensity, 0.6f);
    EXPECT_EQ(c.corvaneNoradIDs.size(), 5u);
    ASSERT_EQ(c.orbitalRanges.size(), 2u);
    // Each range holds a lower and an upper mean-motion bound.
    EXPECT_EQ(c.orbitalRanges.at("geo"), (OrbitalRange{0.8, 1.2}));
    EXPECT_EQ(c.orbitalRanges.at("meo"), (OrbitalRange{1.2, 6.0}));
}

TEST(CompiledDefaults, ColourAndSizeTables) {
    const auto& c = defaults();
    const std::pair<const char*, Color> colors[] = {
        {"starlink", {1, 0.75f, 0.9f, 1}},    {"comms", {1, 0.65f, 0.3f, 1}},
        {"gps", {0.2f, 0.9f, 0.3f, 1}},       {"earthobs", {1, 0.55f, 0.7f, 1}},
        {"stations", {1, 0.9f, 0.15f, 1}},    {"corvane", {1, 0.35f, 0.85f, 1}},
        {"iridium", {1, 0.85f, 0.95f, 1}},    {"globalstar", {1, 0.75f, 0.35f, 1}},
        {"glonass", {1, 0.2f, 0.2f, 1}},      {"orbcomm", {1, 0.9f, 0.4f, 1}},
        {"galileo", {1, 0.55f, 0.1f, 1}},     {"o3b", {0.9f, 0.45f, 0.9f, 1}},
        {"beidou", {1, 0.35f, 0.35f, 1}},     {"spire", {1, 0.65f, 0.3f, 1}},
        {"weather", {1, 0.5f, 1, 1}},         {"flock", {1, 0.55f, 0.7f, 1}},
        {"geo", {0.3f, 0.5f, 1, 1}},          {"iceye", {0.95f, 0.7f, 1, 1}},
        {"oneweb", {1, 0.8f, 0.2f, 1}},       {"hawk", {1, 0.85f, 0.35f, 1}},
        {"chinaLEO", {1, 0.35f, 0.35f, 1}},   {"chinaGEO", {0.95f, 0.45f, 0.2f, 1}},
        {"russiaGEO", {0.85f, 0.25f, 0.25f, 1}}, {"highAltOther", {0.6f, 0.6f, 0.7f, 1}},
        {"other", {0.5f, 0.5f, 0.6f, 1}},
    };
    // The size check ensures the table holds these 25 keys and no others.
    EXPECT_EQ(c.constellationColors.size(), std::size(colors));
    for (const auto& [key, color] : colors) EXPECT_EQ(c.constellationColors.at(key), color) << key;

    const std::pair<int64_t, Color> shells[] = {{1, {1, 0.75f, 0.9f, 1}}, {2, {1, 0.6f, 0.4f, 1}},
                                                {3, {1, 0.55f, 0.3f, 1}}, {4, {0.9f, 0.7f, 1, 1}},
                                                {5, {0.7f, 0.45f, 1, 1}}};
    EXPECT_EQ(c.shellColors.size(), 5u);
    for (const auto& [id, color] : shells) EXPECT_EQ(c.shellColors.at(id), color) << id;

    const std::pair<const char*, float> sizes[] = {
        {"corvane", 0.044f}, {"iss", 0.029f},      {"stations", 0.016f}, {"geo", 0.047f},  {"gps", 0.038f},
        {"meo", 0.028f},     {"glonass", 0.026f},  {"galileo", 0.026f},  {"beidou", 0.026f}, {"o3b", 0.012f},
        {"highAltOther", 0.012f}, {"meoDefault", 0.012f}, {"oneweb", 0.0066f}, {"starlink", 0.0066f},
        {"iridium", 0.0066f}, {"comms", 0.0066f}, {"earthobs", 0.0066f}, {"weather", 0.0066f}, {"leo", 0.0066f},
        {"leoDefault", 0.0055f}};
    EXPECT_EQ(c.sizes.size(), std::size(sizes));
    for (const auto& [key, size] : sizes) EXPECT_FLOAT_EQ(c.sizes.at(key), size) << key;
}

TEST(CompiledDefaults, BucketTableIsGivenWhole) {
    struct Row {
        const char* key;
        Color color;
        float scale;
    };
    // The bucket order fixes each bucket's index. The geo, chinaGEO, russiaGEO and other rows
    // carry colours that differ from their constellation entries; geo, for example, is 0.8, 0.35,
    // 1 here but 0.3, 0.5, 1 in the constellation table.
    const Row rows[] = {
        {"shell1", {1, 0.75f, 0.9f, 1}, 1.4f},    {"shell2", {1, 0.6f, 0.4f, 1}, 1.4f},
        {"shell3", {1, 0.55f, 0.3f, 1}, 1.4f},    {"shell4", {0.9f, 0.7f, 1, 1}, 1.4f},
        {"shell5", {0.7f, 0.45f, 1, 1}, 1.4f},    {"starlink", {1, 0.75f, 0.9f, 1}, 1.4f},
        {"gps", {0.2f, 0.9f, 0.3f, 1}, 2.2f},     {"stations", {1, 0.9f, 0.15f, 1}, 1.4f},
        {"iridium", {1, 0.85f, 0.95f, 1}, 1.4f},  {"glonass", {1, 0.2f, 0.2f, 1}, 2.2f},
        {"galileo", {1, 0.55f, 0.1f, 1}, 2.2f},   {"weather", {1, 0.5f, 1, 1}, 2.2f},
        {"geo", {0.8f, 0.35f, 1, 1}, 2.2f},       {"chinaGEO", {0.95f, 0.45f, 0.2f, 0.9f}, 2.2f},
        {"russiaGEO", {0.85f, 0.25f, 0.25f, 0.9f}, 2.2f}, {"other", {0.5f, 0.5f, 0.6f, 0.7f}, 1.4f},
        {"beidou", {1, 0.35f, 0.35f, 1}, 2.2f},
    };
    const auto& c = defaults();
    ASSERT_EQ(c.bucketCount(), std::size(rows));
    ASSERT_EQ(c.bucketColors.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(c.bucketOrder[i], rows[i].key);
        EXPECT_EQ(c.bucketColors[i], rows[i].color) << rows[i].key;
        EXPECT_FLOAT_EQ(c.bucketDotScales[i], rows[i].scale) << rows[i].key;
    }
    // These are the indices of gps, glonass, galileo, weather, geo, chinaGEO, russiaGEO and
    // beidou, the rows with scale 2.2.
    EXPECT_EQ(c.nonLeoBucketIndices, (std::set<int>{6, 9, 10, 11, 12, 13, 14, 16}));
    EXPECT_EQ(c.nonLeoBucketKeys.size(), 8u);
}

TEST(CompiledDefaults, TrailsAndCamera) {
    const auto& c = defaults();
    ASSERT_EQ(c.trailConfigs.size(), 3u);
    // TrailConfig is written as steps, step seconds, half width and colour, in the order the
    // TrailForms cases show.
    EXPECT_EQ(c.trailConfigs.at("gps"), (TrailConfig{22, -120, 0.012f, {0.15f, 0.7f, 0.25f, 0.7f}}));
    EXPECT_EQ(c.trailConfigs.at("glonass"), (TrailConfig{22, -120, 0.012f, {0.45f, 0.1f, 0.1f, 0.7f}}));
    EXPECT_EQ(c.trailConfigs.at("beidou"), (TrailConfig{22, -120, 0.012f, {0.45f, 0.15f, 0.15f, 0.7f}}));

    const CameraConfig& k = c.cameraConfig;
    EXPECT_FLOAT_EQ(k.breatheFrequency, 0.03226f);
    EXPECT_FLOAT_EQ(k.leoDistance, 3.0f);
    EXPECT_FLOAT_EQ(k.geoDistance, 12.75f);
    EXPECT_FLOAT_EQ(k.introPeakDistance, 9.0f);
    EXPECT_FLOAT_EQ(k.introTargetDistance, 4.2f);
    EXPECT_FLOAT_EQ(k.rotationSensitivityScale, 0.005f);
    EXPECT_FLOAT_EQ(k.rotationSensitivityMax, 0.007f);
    EXPECT_FLOAT_EQ(k.minDistance, 2.0f);
    EXPECT_FLOAT_EQ(k.followDistance, 2.0f);
    // ViewCycleEntry is written as type, optional distance, optional elevation and hold seconds.
    // Empty braces mean the entry has no value of its own.
    const std::vector<ViewCycleEntry> cycle = {
        {"earth", 2.2f, 0.25f, 12.0},  {"follow", {}, {}, 10.0}, {"follow", {}, {}, 10.0},
        {"follow", {}, {}, 10.0},      {"geo", {}, {}, 7.7},     {"polar", 8.0f, 1.5f, 7.0},
        {"flare", 4.0f, 0.2f, 5.0},    {"follow", {}, {}, 10.0}, {"follow", {}, {}, 10.0},
        {"follow", {}, {}, 10.0},      {"leo", {}, {}, 5.0},     {"geo", {}, {}, 7.7},
        {"south-pole", 8.0f, -1.5f, 7.0}};
    EXPECT_EQ(k.viewCycle, cycle);
    EXPECT_EQ(ZeltoConstants::lastDismissedBuildKey, "UpdateChecker.lastDismissedBuild");
}

// The camera values that differ between the compiled set and a file without
// the key, and those that agree, side by side.
TEST(BuildConfig, CameraFallbacksDifferFromCompiledDefaults) {
    // Each row points at either a double member or a float member of CameraConfig. Exactly one of
    // the two is non-null, and it picks which comparison runs.
    struct Row {
        const char* field;
        double CameraConfig::*d;
        float CameraConfig::*f;
        double compiled;
        double fileAbsent;
    };
    const Row rows[] = {
        {"autoRotateSpeed", nullptr, &CameraConfig::autoRotateSpeed, 0.014, 0.014},
        {"autoRotateIdleDelay", &CameraConfig::autoRotateIdleDelay, nullptr, 2.0, 2.0},
        {"breatheFrequency", nullptr, &CameraConfig::breatheFrequency, 0.03226, 1.0 / 31.0},
        {"breatheDistanceAmplitude", nullptr, &CameraConfig::breatheDistanceAmplitude, 0.975, 0.975},
        {"breatheElevationAmplitude", nullptr, &CameraConfig::breatheElevationAmplitude, 0.26, 0.26},
        {"breatheElevationPhaseOffset", nullptr, &CameraConfig::breatheElevationPhaseOffset, 0.7, 0.7},
        {"leoDistance", nullptr, &CameraConfig::leoDistance, 3.0, 5.0},
        {"leoElevation", nullptr, &CameraConfig::leoElevation, 0.35, 0.35},
        {"geoDistance", nullptr, &CameraConfig::geoDistance, 12.75, 15.0},
        {"geoElevation", nullptr, &CameraConfig::geoElevation, 0.15, 0.15},
        {"viewCycleInterval", &CameraConfig::viewCycleInterval, nullptr, 7.7, 7.7},
        {"viewTransitionDuration", &CameraConfig::viewTransitionDuration, nullptr, 3.85, 3.85},
        {"introStartDistance", nullptr, &CameraConfig::introStartDistance, 25.0, 25.0},
        {"introStartElevation", nullptr, &CameraConfig::introStartElevation, 0.6, 0.6},
        {"introHoldDuration", &CameraConfig::introHoldDuration, nullptr, 1.0, 1.0},
        {"introPeakDistance", nullptr, &CameraConfig::introPeakDistance, 9.0, 8.0},
        {"introTargetDistance", nullptr, &CameraConfig::introTargetDistance, 4.2, 3.0},
        {"introTargetElevation", nullptr, &CameraConfig::introTargetElevation, 0.25, 0.25},
        {"introSweepDuration", &CameraConfig::introSweepDuration, nullptr, 4.0, 4.0},
        {"introCloseHoldDuration", &CameraConfig::introCloseHoldDuration, nullptr, 1.0, 1.0},
        {"zoomQuadraticCoeff", nullptr, &CameraConfig::zoomQuadraticCoeff, 0.012, 0.012},
        {"zoomLinearCoeff", nullptr, &CameraConfig::zoomLinearCoeff, 0.005, 0.005},
        {"rotationSensitivityScale", nullptr, &CameraConfig::rotationSensitivityScale, 0.005, 0.004},
        {"rotationSensitivityMax", nullptr, &CameraConfig::rotationSensitivityMax, 0.007, 0.005},
        {"minDistance", nullptr, &CameraConfig::minDistance, 2.0, 1.5},
        {"maxDistance", nullptr, &CameraConfig::maxDistance, 250.0, 250.0},
        {"followDistance", nullptr, &CameraConfig::followDistance, 2.0, 1.4},
        {"followPickInterval", &CameraConfig::followPickInterval, nullptr, 30.0, 30.0},
        {"defaultTimeWarp", &CameraConfig::defaultTimeWarp, nullptr, 100.0, 100.0},
    };
    // absent is built from a file that has no camera key at all.
    const CameraConfig& compiled = defaults().cameraConfig;
    const CameraConfig absent = build(requiredOnly()).cameraConfig;
    json emptyCamera = requiredOnly();
    emptyCamera["camera"] = json::object();
    // An empty camera object must give the same values as no camera key.
    EXPECT_EQ(build(emptyCamera).cameraConfig, absent);
    for (const Row& r : rows) {
        if (r.d) {
            EXPECT_DOUBLE_EQ(compiled.*r.d, r.compiled) << r.field;
            EXPECT_DOUBLE_EQ(absent.*r.d, r.fileAbsent) << r.field;
        } else {
            // Floats are compared after narrowing the expected double. For example, 1/31 ≈
            // 0.032258, which is close to the compiled 0.03226 but not equal to it.
            EXPECT_FLOAT_EQ(compiled.*r.f, static_cast<float>(r.compiled)) << r.field;
            EXPECT_FLOAT_EQ(absent.*r.f, static_cast<float>(r.fileAbsent)) << r.field;
        }
    }
    // The file form gets no view cycle by default, while followCycle has the same six entries in
    // both forms.
    EXPECT_TRUE(absent.viewCycle.empty());
    const std::vector<std::string> follow{"leo", "iss", "leo", "gps", "leo", "iss"};
    EXPECT_EQ(absent.followCycle, follow);
    EXPECT_EQ(compiled.followCycle, follow);
}

// dotScales come from the file, and starIntensity stays unset because the file omits it.
// trailConfigs gets a single gps entry with its default colour.
TEST(BuildConfig, FileWithOnlyRequiredKeysTakesPerKeyFallbacks) {
    const auto c = build(requiredOnly());
    EXPECT_FLOAT_EQ(c.dotScaleLEO, 1.5f);
    EXPECT_FLOAT_EQ(c.dotScaleNonLEO, 2.5f);
    expectSharedColourDefaults(c);
    EXPECT_EQ(c.legendKeys, defaults().legendKeys);
    EXPECT_DOUBLE_EQ(c.propagationInterval, 2.0);
    EXPECT_DOUBLE_EQ(c.leoMinMeanMotion, 11.0);
    EXPECT_FALSE(c.starIntensity);
    ASSERT_EQ(c.trailConfigs.size(), 1u);
    EXPECT_EQ(c.trailConfigs.at("gps"), (TrailConfig{22, -120, 0.012f, {0.2f, 0.9f, 0.3f, 0.4f}}));
    EXPECT_EQ(c.corvaneNoradIDs, (std::set<NoradID>{1, 2}));
    // Buckets derive from the maps.
    EXPECT_EQ(c.bucketColors, (std::vector<Color>{{1, 0, 0, 1}, {1, 1, 1, 1}, {0.1f, 0.2f, 0.3f, 1}}));
    // shell1 took shellColors "1", while starlink and other took their constellation colours.
    // other is listed in nonLeoBuckets, so it takes the nonLeo scale of 2.5 and the others take
    // the leo scale of 1.5.
    EXPECT_EQ(c.bucketDotScales, (std::vector<float>{1.5f, 1.5f, 2.5f}));
    EXPECT_EQ(c.nonLeoBucketIndices, (std::set<int>{2}));
}

TEST(BuildConfig, ColourArraysFillMissingComponents) {
    struct Case {
        const char* json;
        Color expected;
    };
    // Missing RGB components become 0 and a missing alpha becomes 1. Components beyond four are
    // dropped, and values outside 0..1 are kept as written.
    const Case cases[] = {
        {"[1, 0.5, 0.25]", {1, 0.5f, 0.25f, 1}},
        {"[]", {0, 0, 0, 1}},
        {"[0.5]", {0.5f, 0, 0, 1}},
        {"[0.1, 0.2, 0.3, 0.4, 0.9]", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"[2, -1, 0, 7]", {2, -1, 0, 7}},  // taken as written
    };
    for (const Case& k : cases) {
        json j = requiredOnly();
        j["borderColor"] = json::parse(k.json);
        EXPECT_EQ(build(j).borderColor, k.expected) << k.json;
    }
}

TEST(BuildConfig, ShellKeysAndShellBuckets) {
    json j = requiredOnly();
    // Shell keys are read as signed integers, so "+2" gives 2 and "-3" gives -3. A key that is not
    // a whole integer, or that overflows int64 as the 20-digit one does, is dropped without
    // rejecting the file.
    j["shellColors"] = json::parse(R"({"1": [1, 0, 0], "+2": [0, 1, 0], "-3": [0, 0, 1], "x": [1, 1, 1],
                                        "": [1, 1, 1], "4a": [1, 1, 1], "99999999999999999999": [1, 1, 1]})");
    j["constellationColors"] = json::parse(R"({"shell9": [0, 0, 0, 1], "shell": [0.2, 0.2, 0.2, 1],
                                                "shellx": [0.3, 0.3, 0.3, 1]})");
    // "shell" followed by an integer looks in shellColors, so "shell+2" finds 2 and "shell-3"
    // finds -3. "shell9" has no shell colour and gets the fallback, even though
    // constellationColors holds that key. "shell" and "shellx" are not numbered, so they take
    // their constellation colours. "nothing" gets the fallback.
    j["bucketOrder"] = {"shell1", "shell+2", "shell9", "shell", "shellx", "shell-3", "nothing"};
    const auto c = build(j);
    EXPECT_EQ(c.shellColors, (std::map<int64_t, Color>{{1, {1, 0, 0, 1}}, {2, {0, 1, 0, 1}}, {-3, {0, 0, 1, 1}}}));
    // The fallback colour is the same one nsColor returns for an unknown key.
    const Color missing{0.5f, 0.5f, 0.6f, 0.7f};
    EXPECT_EQ(c.bucketColors, (std::vector<Color>{{1, 0, 0, 1},
                                                  {0, 1, 0, 1},
                                                  missing,  // numbered shell without a colour: not looked up by key
                                                  {0.2f, 0.2f, 0.2f, 1},
                                                  {0.3f, 0.3f, 0.3f, 1},
                                                  {0, 0, 1, 1},
                                                  missing}));
}

TEST(BuildConfig, DotScalesRangesAndViewCycle) {
    json j = requiredOnly();
    // An empty dotScales object gives 1.0 and 2.0. Each key falls back on its own, so a lone
    // nonLeo leaves leo at 1.0.
    j["dotScales"] = json::object();
    auto c = build(j);
    EXPECT_FLOAT_EQ(c.dotScaleLEO, 1.0f);
    EXPECT_FLOAT_EQ(c.dotScaleNonLEO, 2.0f);
    j["dotScales"] = {{"nonLeo", 3.0}};
    c = build(j);
    EXPECT_FLOAT_EQ(c.dotScaleLEO, 1.0f);
    EXPECT_FLOAT_EQ(c.dotScaleNonLEO, 3.0f);

    // A range needs at least two numbers and a third is ignored, while one-element and empty
    // arrays are dropped. An inverted pair such as 2, 1 is kept unchanged.
    j["orbitalRanges"] = json::parse(R"({"geo": [1.0], "meo": [2, 1, 9], "x": []})");
    c = build(j);
    EXPECT_EQ(c.orbitalRanges.count("geo"), 0u);
    EXPECT_EQ(c.orbitalRanges.at("meo"), (OrbitalRange{2, 1}));  // inverted ranges are kept
    EXPECT_EQ(c.orbitalRanges.size(), 1u);

    // A view-cycle entry without hold takes 7.7, the same value as viewCycleInterval. A preset
    // overrides only the values it gives, and intro.peakDistance sets introPeakDistance. Unknown
    // camera keys are ignored.
    j["camera"] = json::parse(R"({"viewCycle": [{"type": "geo"}, {"type": "polar", "distance": 8, "hold": 3}],
                                  "presets": {"leo": {"distance": 4}, "other": {}},
                                  "intro": {"peakDistance": 11}, "unknownKey": "ignored"})");
    c = build(j);
    EXPECT_EQ(c.cameraConfig.viewCycle,
              (std::vector<ViewCycleEntry>{{"geo", {}, {}, 7.7}, {"polar", 8.0f, {}, 3.0}}));
    EXPECT_FLOAT_EQ(c.cameraConfig.leoDistance, 4.0f);
    EXPECT_FLOAT_EQ(c.cameraConfig.leoElevation, 0.35f);
    EXPECT_FLOAT_EQ(c.cameraConfig.geoDistance, 15.0f);
    EXPECT_FLOAT_EQ(c.cameraConfig.introPeakDistance, 11.0f);
    EXPECT_FLOAT_EQ(c.cameraConfig.introTargetDistance, 3.0f);
}

// Camera doubles beyond float range narrow to a signed infinity rather than rejecting the file. By
// contrast, the decode cases reject 1e39 in sizes and 1e300 in starIntensity.
TEST(BuildConfig, CameraNumbersBeyondSinglePrecisionBecomeInfinite) {
    json j = requiredOnly();
    j["camera"] = json::parse(R"({"maxDistance": 1e300, "minDistance": -1e300,
                                  "viewCycle": [{"type": "far", "distance": 1e300}]})");
    const auto c = build(j).cameraConfig;
    EXPECT_EQ(c.maxDistance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.minDistance, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.viewCycle.at(0).distance, std::numeric_limits<float>::infinity());
}

TEST(BuildConfig, TrailForms) {
    struct Case {
        const char* trails;
        std::map<std::string, TrailConfig, std::less<>> expected;
        Color follow;
    };
    const Color follow{1, 1, 0.4f, 0.8f};
    // The legacy form defaults to 45 steps, while a constellation entry defaults to 22 steps, a
    // half width of 0.0135 and grey with alpha 0.4. Any constellation entry makes the top-level
    // legacy keys be ignored. Inside trails a mistyped value or entry is skipped rather than
    // rejecting the file.
    const Case cases[] = {
        // Only followColor: the legacy form with its own step count.
        {R"({"followColor": [0, 1, 1]})", {{"gps", {45, -120, 0.012f, {0.2f, 0.9f, 0.3f, 0.4f}}}}, {0, 1, 1, 1}},
        // A constellation entry without values.
        {R"({"gps": {}})", {{"gps", {22, -120, 0.0135f, {0.5f, 0.5f, 0.5f, 0.4f}}}}, follow},
        // Constellation entries win over the legacy keys.
        {R"({"steps": 9, "glonass": {"steps": 5, "stepDtSeconds": 30, "halfWidth": 0.5, "color": [1, 0, 0, 1]}})",
         {{"glonass", {5, 30, 0.5f, {1, 0, 0, 1}}}},
         follow},
        // Legacy values, each read on its own; a text counts as absent.
        {R"({"steps": "many", "stepDtSeconds": 60, "halfWidth": 0.02, "gpsColor": [0, 0, 1, 1]})",
         {{"gps", {45, 60, 0.02f, {0, 0, 1, 1}}}},
         follow},
        // An entry that does not decode is skipped; the rest stands.
        {R"({"gps": "text", "beidou": {"steps": 1.5}, "glonass": {"steps": 3}, "followColor": "red"})",
         {{"glonass", {3, -120, 0.0135f, {0.5f, 0.5f, 0.5f, 0.4f}}}},
         follow},
    };
    for (const Case& k : cases) {
        json j = requiredOnly();
        j["trails"] = json::parse(k.trails);
        const auto c = build(j);
        EXPECT_EQ(c.trailConfigs, k.expected) << k.trails;
        EXPECT_EQ(c.followTrailColor, k.follow) << k.trails;
    }
}

TEST(DecodeSatelliteConfig, RejectsTheWholeFile) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    // The unused dot-scale case shows that types are checked even for values buildConfig never
    // reads.
    const Case cases[] = {
        {"not an object", [](json& j) { j = json::array(); }},
        {"required key missing", [](json& j) { j.erase("sizes"); }},
        {"required key null", [](json& j) { j["bucketOrder"] = nullptr; }},
        {"fraction in an integer", [](json& j) { j["corvaneNoradIDs"] = {1, 2.5}; }},
        {"integer too large", [](json& j) { j["corvaneNoradIDs"] = json::parse("[18446744073709551615]"); }},
        {"text for a number", [](json& j) { j["sizes"]["leo"] = "big"; }},
        {"number beyond a single float", [](json& j) { j["sizes"]["leo"] = 1e39; }},
        {"colour component a text", [](json& j) { j["constellationColors"]["other"] = {1, "x"}; }},
        {"colour not an array", [](json& j) { j["borderColor"] = 1; }},
        {"null inside an array", [](json& j) { j["bucketOrder"] = {"a", nullptr}; }},
        {"trails a number", [](json& j) { j["trails"] = 3; }},
        {"view-cycle entry without type", [](json& j) { j["camera"] = json::parse(R"({"viewCycle": [{"hold": 2}]})"); }},
        {"camera value a text", [](json& j) { j["camera"] = {{"minDistance", "near"}}; }},
        {"preset of the wrong form", [](json& j) { j["camera"] = json::parse(R"({"presets": {"other": 3}})"); }},
        {"unused dot scale a text", [](json& j) { j["dotScales"]["other"] = "x"; }},
        {"starIntensity beyond a float", [](json& j) { j["starIntensity"] = 1e300; }},
        {"legend key a number", [](json& j) { j["legendKeys"] = {1}; }},
        {"islColors not an object", [](json& j) { j["islColors"] = json::array(); }},
    };
    for (const Case& k : cases) {
        json j = requiredOnly();
        k.change(j);
        // Every case must reject the whole file; the truncated text and empty text below are
        // rejected too.
        EXPECT_EQ(decodeSatelliteConfig(j.dump()), std::nullopt) << k.name;
    }
    EXPECT_EQ(decodeSatelliteConfig("{\"shellColors\": "), std::nullopt);
    EXPECT_EQ(decodeSatelliteConfig(""), std::nullopt);
}

// A null optional key counts as absent: a null borderColor gives the default, and a null camera
// equals having no camera key. Whole-number doubles are read as integers, so 1e3 gives 1000, and
// the integer 5 is read as a double.
TEST(DecodeSatelliteConfig, AcceptsNullOptionalsUnknownKeysAndIntegralNumbers) {
    json j = requiredOnly();
    j["unknown"] = {{"anything", "goes"}};
    j["camera"] = nullptr;
    j["borderColor"] = nullptr;
    j["corvaneNoradIDs"] = json::parse("[25544.0, 1e3]");
    j["propagationIntervalSeconds"] = 5;  // an integer where a double is read
    const auto c = build(j);
    EXPECT_EQ(c.corvaneNoradIDs, (std::set<NoradID>{1000, 25544}));
    EXPECT_EQ(c.borderColor, defaults().borderColor);
    EXPECT_DOUBLE_EQ(c.propagationInterval, 5.0);
    EXPECT_EQ(c.cameraConfig, build(requiredOnly()).cameraConfig);
}

TEST(LoadConfiguration, FallsBackToCompiledDefaultsWithOneLine) {
    json fraction = requiredOnly();
    fraction["corvaneNoradIDs"] = {1.5};
    const std::pair<const char*, std::string> broken[] = {
        {"no file", ""}, {"not JSON", "{"}, {"fractional NORAD number", fraction.dump()}};
    for (const auto& [name, contents] : broken) {
        // The "no file" case writes nothing, so the folder has no file to read. Each broken case
        // must yield exactly the compiled defaults and one fallback line.
        auto [config, out] = loadWith(contents, std::string(name) != "no file");
        EXPECT_EQ(config, defaults()) << name;
        EXPECT_EQ(out, kFallbackLine) << name;
    }
    // A usable file is taken silently.
    json trailsText = requiredOnly();
    // Mistyped trail values pass decoding. The gps entry is skipped and "steps" is treated as
    // absent, so the legacy form applies with its 45 steps and nothing is printed.
    trailsText["trails"] = {{"gps", "text"}, {"steps", "x"}};
    auto [config, out] = loadWith(trailsText.dump());
    EXPECT_EQ(out, "");
    EXPECT_EQ(config.corvaneNoradIDs, (std::set<NoradID>{1, 2}));
    EXPECT_EQ(config.trailConfigs.at("gps").steps, 45);
}

TEST(LoadConfiguration, ShippedFileIsTheCompiledDefaultsExceptDerivedBucketColours) {
    const std::string text =
        testsupport::readFile(platform::Bundle::forModule("ZeltoCore").directory() / "satellite-config.json");
    // readFile reports its failure through gtest, and this stops the test before decoding unread
    // text.
    ASSERT_FALSE(HasFailure());
    const auto raw = decodeSatelliteConfig(text);
    ASSERT_TRUE(raw);
    SatelliteClassificationConfig fromFile = SatelliteClassification::buildConfig(*raw);
    // A file cannot carry bucket colours: they follow the constellation and
    // shell colours, so "geo", "chinaGEO", "russiaGEO" and "other" differ.
    const auto& keys = fromFile.bucketOrder;
    for (const char* key : {"geo", "chinaGEO", "russiaGEO", "other"}) {
        // The key's position in bucketOrder; ASSERT_LT makes sure the key exists before it is used
        // as an index.
        const size_t i = std::find(keys.begin(), keys.end(), key) - keys.begin();
        ASSERT_LT(i, keys.size());
        EXPECT_NE(fromFile.bucketColors[i], defaults().bucketColors[i]) << key;
    }
    // Once the differing colours are overwritten with the compiled ones, every other field must
    // match the compiled defaults.
    fromFile.bucketColors = defaults().bucketColors;
    EXPECT_EQ(fromFile, defaults());
}

TEST(SharedConfiguration, BuiltOnceForConcurrentFirstAccess) {
    std::vector<const SatelliteClassificationConfig*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &SatelliteClassification::shared(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &SatelliteClassification::shared());
    // The shared configuration must match the compiled defaults in these fields.
    EXPECT_EQ(SatelliteClassification::shared().corvaneNoradIDs, defaults().corvaneNoradIDs);
    EXPECT_EQ(SatelliteClassification::shared().cameraConfig, defaults().cameraConfig);
}

TEST(ConfigColours, ConversionsAndFallbacks) {
    const auto& c = defaults();
    EXPECT_EQ(c.nsColor("corvane"), (Color{1, 0.35f, 0.85f, 1}));
    // For an unknown key nsColor returns the other bucket's colour, including its alpha of 0.7.
    EXPECT_EQ(c.nsColor("noSuchKey"), (Color{0.5f, 0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(c.displayColor("chinaGEO"), (Color{0.95f, 0.45f, 0.2f, 1}));
    // displayColor gives the constellation colour with alpha 1, so chinaGEO shows alpha 1 here but
    // 0.9 as a bucket, and an unknown key falls back to other's colour with alpha 1.
    EXPECT_EQ(c.displayColor("noSuchKey"), (Color{0.5f, 0.5f, 0.6f, 1}));
    EXPECT_EQ(c.shellDisplayColor(4), (Color{0.9f, 0.7f, 1, 1}));
    // An unknown shell number gives grey 0.5 with alpha 1.
    EXPECT_EQ(c.shellDisplayColor(6), (Color{0.5f, 0.5f, 0.5f, 1}));
    const auto clear = c.mtlClearColor();
    // mtlClearColor returns doubles widened from the float clear colour, so the comparison uses
    // the widened float 0.039.
    EXPECT_DOUBLE_EQ(clear[0], static_cast<double>(0.039f));
    EXPECT_DOUBLE_EQ(clear[3], 1.0);
}
