/*
 * Tests for SatelliteGroupDefinition covering lookup from exact raw values, the fixed order and
 * fields of its eleven-case table, request addresses, colours from a constellation map, and
 * hashing. Each test builds values through the `G` alias and checks them against literal
 * expectations.
 */
#include "ZeltoData/SatelliteGroupDefinition.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zelto;
using G = SatelliteGroupDefinition;

TEST(SatelliteGroupDefinition, CreatesFromExactRawValuesOnly) {
    EXPECT_EQ(G::fromRawValue("gpsOperational"), G(G::gpsOperational));
    // Near misses must fail: the catalogue id "gps-ops", a change of case, an empty string, and a
    // trailing space.
    for (const char* text : {"gps-ops", "GPSOPERATIONAL", "", "geo", "iss "}) EXPECT_FALSE(G::fromRawValue(text)) << text;
    // Every case round-trips through its own raw value.
    for (auto group : G::allCases()) EXPECT_EQ(G::fromRawValue(group.rawValue()), group);
}

TEST(SatelliteGroupDefinition, TableOrderAndFields) {
    const auto& all = G::allCases();
    // The table has eleven groups, with iss first, active at index 8 and beidou last.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all.front(), G::iss);
    EXPECT_EQ(all[8], G::active);
    EXPECT_EQ(all.back(), G::beidou);
    struct Row {
        G group;
        const char *raw, *id, *display, *color;
    };
    const Row rows[] = {
        {G::iss, "iss", "iss", "ISS", "stations"},
        {G::gpsOperational, "gpsOperational", "gps-ops", "GPS (Operational)", "gps"},
        {G::glonassOperational, "glonassOperational", "glo-ops", "GLONASS (Operational)", "glonass"},
        {G::geostationary, "geostationary", "geo", "Geostationary", "geo"},
        {G::active, "active", "active", "Other Active", "other"},
        {G::iridium, "iridium", "iridium", "Iridium", "comms"},
        {G::stations, "stations", "stations", "Space Stations", "stations"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.group.rawValue(), r.raw);
        EXPECT_EQ(r.group.id(), r.id);
        // groupID is expected to equal id for every row checked.
        EXPECT_EQ(r.group.groupID(), r.id);
        EXPECT_EQ(r.group.displayName(), r.display);
        EXPECT_EQ(r.group.colorKey(), r.color);
    }
}

TEST(SatelliteGroupDefinition, RequestAddresses) {
    // ISS is requested by its catalogue number (CATNR=25544) rather than by a GROUP name.
    EXPECT_EQ(G(G::iss).celestrakURL("https://example.test"),
              "https://example.test/NORAD/elements/gp.php?CATNR=25544&FORMAT=tle");
    // A base ending in "/" gives the same path form with no doubled slash.
    EXPECT_EQ(G(G::geostationary).celestrakURL("https://example.test/"),
              "https://example.test/NORAD/elements/gp.php?GROUP=geo&FORMAT=tle");
    // With no base given, the address is built on celestrak.org.
    EXPECT_EQ(G(G::gpsOperational).celestrakURL(), "https://celestrak.org/NORAD/elements/gp.php?GROUP=gps-ops&FORMAT=tle");
}

TEST(SatelliteGroupDefinition, ColourFromTheConstellationMap) {
    SatelliteClassificationConfig config = SatelliteClassification::compiledDefaults();
    config.constellationColors = {{"gps", Float4(0.1f, 0.2f, 0.3f, 0.4f)}};
    // The map's alpha of 0.4 is dropped, leaving only the first three components.
    EXPECT_EQ(G(G::gpsOperational).color(config), Float3(0.1f, 0.2f, 0.3f));
    // Iridium's key "comms" is not in the map, so the colour is the (0.5, 0.5, 0.6) fallback.
    EXPECT_EQ(G(G::iridium).color(config), Float3(0.5f, 0.5f, 0.6f));  // no "comms"
    const auto& shared = SatelliteClassification::shared().constellationColors;
    // The shared configuration is checked only if it holds a "starlink" entry.
    if (const auto it = shared.find("starlink"); it != shared.end()) {
        EXPECT_EQ(G(G::starlink).color(), Float3(it->second));
    }
}

TEST(SatelliteGroupDefinition, SetsHashByRawValue) {
    std::unordered_set<G> groups{G::iss, G::iss, G::geostationary};
    EXPECT_EQ(groups.size(), 2u);
    // The hash is that of the raw value string.
    EXPECT_EQ(std::hash<G>{}(G::geostationary), std::hash<std::string_view>{}("geostationary"));
}
