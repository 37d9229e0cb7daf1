/*
 * Checks that CountryBorders::parse turns GeoJSON text into coloured polylines, and that
 * CountryBorders::load reads the bundled outlines. The helpers collection and feature build
 * GeoJSON strings by concatenation. parsed runs parse with the red colour while capturing standard
 * output, so each test can check both the lines returned and the one diagnostic line printed for
 * an unreadable document. Malformed pieces inside a readable document must print nothing. The load
 * tests point the "ZeltoCore" bundle at an empty temporary directory, or use the real asset.
 */
#include "ZeltoCore/CountryBorders.hpp"
#include "ZeltoCore/SatelliteClassification.hpp"

#include "Bundle/Bundle.hpp"

#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace zelto;
namespace fs = std::filesystem;

namespace {

const Color red{1, 0, 0, 1};

std::string collection(const std::string& features) {
    return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

std::string feature(const std::string& type, const std::string& coordinates) {
    // Every feature carries a properties object holding a nested array and a null, so parse has to
    // step over values it does not read.
    return R"({"type":"Feature","properties":{"NAME":"X","pop":[1,2,{"a":null}]},"geometry":{"type":")" + type +
           R"(","coordinates":)" + coordinates + "}}";
}

// Parses and returns the polylines with what was printed.
std::pair<std::vector<CountryBorders::Polyline>, std::string> parsed(const std::string& text) {
    // GetCapturedStdout ends the capture, so each call to parsed sees only the text printed by its
    // own parse.
    testing::internal::CaptureStdout();
    auto lines = CountryBorders::parse(text, red);
    return {std::move(lines), testing::internal::GetCapturedStdout()};
}

// A closed five-entry ring that several tests reuse; its first and last positions are equal.
constexpr const char* square = "[[0,0],[10,0],[10,10],[0,10],[0,0]]";

TEST(CountryBorders, TakesOuterRingsOfPolygonsAndMultiPolygons) {
    const std::string hole = "[[2,2],[3,2],[3,3],[2,2]]";
    // The Polygon has one outer ring and two holes and gives one line. The MultiPolygon has four
    // parts, one of them empty, and gives three lines. So holes are dropped and only the outer
    // ring of each part is kept.
    auto [lines, printed] = parsed(collection(
        feature("Polygon", std::string("[") + square + "," + hole + "," + hole + "]") + "," +
        feature("MultiPolygon", std::string("[[") + square + "],[" + square + "," + hole + "],[],[" + square + "]]")));
    EXPECT_EQ(printed, "");
    ASSERT_EQ(lines.size(), 4u); // one outer ring, then three parts (the empty part has none)
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 5u);
        // GeoJSON closes rings; the loader keeps the repeated vertex.
        EXPECT_EQ(line.front().position, line.back().position);
        EXPECT_EQ(line[0].color, red);
        // Only the first vertex of each line is checked for colour and progress.
        EXPECT_EQ(line[0].progress, 1.0f);
    }
}

TEST(CountryBorders, VertexPlacement) {
    // Worked cases for [longitude, latitude]: [0,0] lands on +x at 1.002, longitude 90 moves to −z
    // and longitude −90 to +z, latitude 90 goes to +y at the smaller 0.9986404, and a third number
    // in the position does not change the result.
    struct Case {
        const char* position;
        Float3 expected;
    } cases[] = {
        {"[0,0]", {1.002f, 0, 0}},
        {"[90,0]", {0, 0, -1.002f}},
        {"[0,90]", {0, 0.9986404f, 0}},
        {"[0,0,1234.5]", {1.002f, 0, 0}},
        {"[-90,0]", {0, 0, 1.002f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The one position is repeated three times so the ring has the three entries a polygon
        // needs; the first vertex then shows where that position lands.
        const std::string ring = std::string("[[") + c.position + "," + c.position + "," + c.position + "]]";
        auto [lines, printed] = parsed(collection(feature("Polygon", ring)));
        ASSERT_EQ(lines.size(), 1u);
        const Float3 p = lines[0][0].position;
        EXPECT_NEAR(p.x, c.expected.x, 1e-6);
        EXPECT_NEAR(p.y, c.expected.y, 1e-6);
        EXPECT_NEAR(p.z, c.expected.z, 1e-6);
    }
}

TEST(CountryBorders, MalformedPiecesAreSkippedSilently) {
    // These features cover a missing, null or non-object geometry, a missing or non-string type,
    // missing coordinates, the LineString and Point types, and rings at the wrong nesting depth;
    // none of them may yield a line or print anything.
    const std::string features = std::string(R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},)") +
                                 R"({"type":"Feature","geometry":{"type":"Point","coordinates":[0,0]}},)" +
                                 R"({"type":"Feature"},)" + R"({"type":"Feature","geometry":null},)" +
                                 R"({"type":"Feature","geometry":[1,2]},)" +
                                 R"({"type":"Feature","geometry":{"coordinates":[]}},)" +
                                 R"({"type":"Feature","geometry":{"type":7,"coordinates":[]}},)" +
                                 R"({"type":"Feature","geometry":{"type":"Polygon"}},)" +
                                 feature("Polygon", "[[[0,0],[1,1],5]]") + "," +         // position not an array
                                 feature("Polygon", "[[0,0],[1,1],[2,2]]") + "," +       // one level short
                                 feature("MultiPolygon", std::string("[") + square + "]") + "," + // polygon level missing
                                 feature("Polygon", "[[[0,0],[1,1]]]") + "," +           // two positions
                                 feature("Polygon", R"([[[0,0],["a",1],[1,null]]])") + "," + // one usable vertex
                                 feature("Polygon", R"([[[0,0],[5],[1,{"b":2}],[[1],1],[3,3]]])");
    auto [lines, printed] = parsed(collection(features));
    EXPECT_EQ(printed, "");
    ASSERT_EQ(lines.size(), 1u); // only the last: [0,0] and [3,3] survive
    // Of the last ring's five entries, only [0,0] and [3,3] are two-number positions, and two
    // survivors still make a line. The three-entry ring with one survivor and the two-entry ring
    // give nothing.
    EXPECT_EQ(lines[0].size(), 2u);

    // Keys in any order: coordinates before type.
    auto [reordered, _] = parsed(collection(std::string(R"({"geometry":{"coordinates":[)") + square +
                                            R"(],"type":"Polygon"},"type":"Feature"})"));
    // Key order inside a feature and inside its geometry does not matter.
    EXPECT_EQ(reordered.size(), 1u);
}

TEST(CountryBorders, UnreadableDocumentPrintsOneLine) {
    // Each text is not JSON, has trailing content, lacks a features array, or holds a feature that
    // is not an object; each must print exactly one line and return no lines.
    for (const char* text : {"not json", "", "[1,2]", R"({"type":"FeatureCollection"})", R"({"features":{}})",
                             R"({"features":[1]})", R"({"features":[{}, "x"]})", R"({"features":[]} trailing)"}) {
        SCOPED_TRACE(text);
        auto [lines, printed] = parsed(text);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(printed, "CountryBorders: failed to parse GeoJSON\n");
    }
    // An empty features array is readable and prints nothing. A feature with neither "type" nor
    // "properties" is still read.
    auto [none, printed] = parsed(R"({"features":[]})");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(printed, "");
    auto [bare, quiet] = parsed(R"({"features":[{"geometry":{"type":"Polygon","coordinates":[[[0,0],[1,1],[2,2]]]}}]})");
    EXPECT_EQ(bare.size(), 1u);
    EXPECT_EQ(quiet, "");
}

TEST(CountryBorders, LoadReportsAMissingFile) {
    const testsupport::TempDir dir("zelto-borders");
    // While o lives, the "ZeltoCore" bundle resolves to the empty temp dir, so load cannot find
    // the geojson file.
    platform::ScopedBundleOverride o("ZeltoCore", dir.path());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CountryBorders::load().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CountryBorders: ne_50m_admin_0.geojson not found in bundle\n");
}

TEST(CountryBorders, LoadsTheBuiltOutlines) {
    // The expected colour is SatelliteClassification::shared().borderColor, not a colour passed
    // in.
    const Color expected = SatelliteClassification::shared().borderColor;
    const auto lines = CountryBorders::load();
    // Natural Earth 50m: the outer rings of 122 polygons and of every part of 119 multipolygons.
    EXPECT_EQ(lines.size(), 1619u);
    size_t vertices = 0;
    for (const auto& line : lines) {
        vertices += line.size();
        ASSERT_GE(line.size(), 3u);
        for (const auto& p : line) {
            // y is divided by 0.9966472 before measuring, so every vertex is checked against the
            // same scaled surface of radius 1.002 within 1e-4.
            const float r = std::sqrt(p.position.x * p.position.x + p.position.z * p.position.z +
                                      (p.position.y / 0.9966472f) * (p.position.y / 0.9966472f));
            ASSERT_NEAR(r, 1.002f, 1e-4);
        }
    }
    EXPECT_EQ(vertices, 99412u);
    EXPECT_EQ(lines[0][0].color, expected);
}

} // namespace
