/*
 * Checks the satellite colour and size classifier against the compiled default configuration, the
 * shared configuration and the shipped active catalogue. Most tests are tables of name, NORAD
 * number, mean motion and expected result, looped with the name streamed into each failure
 * message. Expected colours are mostly read from the configuration's own maps, so the tests pin
 * rule order rather than palette values; only the catalogue test pins literal colours. Starlink
 * shell maps are built inside each test and passed in, and an empty map stands for no shells.
 */
#include "ZeltoCore/SatelliteColorClassifier.hpp"

#include "ZeltoCore/SatelliteClassification.hpp"
#include "ZeltoCore/TLEParser.hpp"
#include "ZeltoCore/TextCase.hpp"

#include "TestSupport/ElementSets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace zelto;
namespace Classifier = SatelliteColorClassifier;

namespace {

// keyColor uses at(), so a key missing from the defaults throws and fails the test instead of
// comparing against a default-constructed colour.
const SatelliteClassificationConfig& defaults() { return SatelliteClassification::compiledDefaults(); }
Color keyColor(const char* key) { return defaults().constellationColors.at(key); }

// Mean motions in revolutions per day: 1.0 falls in the geostationary range, 2.0 in the medium
// range and 15.0 in the low range, while 1.2 (used below) falls in neither.
constexpr double kLeo = 15.0, kMeo = 2.0, kGeo = 1.0;
const StarlinkShellMap kNoShells;

} // namespace

// Name rules are case-insensitive ("corvane ranger 3"), CORVANE matches anywhere ("XCORVANEX"),
// and CVN names match only at the start ("SAT CVN-7" fails) and only in the shapes listed. "cvn
// pathfinder" matches but "CVN PATHFINDER 2" does not.
TEST(IsCorvane, NumbersNamesAndPrefix) {
    const auto& c = defaults();
    // Takes the first listed number, so the defaults must list at least one; the first row then
    // matches by number despite a Starlink name.
    const NoradID listed = *c.corvaneNoradIDs.begin();
    struct Case {
        const char* name;
        NoradID id;
        bool expected;
    };
    const Case cases[] = {
        {"STARLINK-1", listed, true}, {"corvane ranger 3", 1, true}, {"XCORVANEX", 1, true},
        {"cvn pathfinder", 1, true},  {"CVN PATHFINDER 2", 1, false}, {"CVN HELIX-1", 1, true},
        {"CVN-7", 1, true},          {"SAT CVN-7", 1, false},       {"CVN 7", 1, false},
        {"CORVUS BC2", 1, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SatelliteClassification::isCorvane(c, k.name, k.id), k.expected) << k.name;
}

// Row order follows rule precedence: a listed Corvane number beats the ISS name, China GEO beats
// Russia GEO ("CHINASAT YAMAL"), and the geostationary range beats both BeiDou and Starlink names.
TEST(ClassifyColor, RulesInOrder) {
    // Number 100 takes compiled shell index 2, which the expected shellColors.at(3) shows carries
    // id 3; number 101 gets a shell with id 9, which has no entry in shellColors.
    StarlinkShellMap shells{{100, StarlinkClassifier::shells()[2]}, {101, StarlinkShell{9, 50, 500, 1, 1}}};
    const NoradID corvaneID = *defaults().corvaneNoradIDs.begin();
    struct Case {
        const char* name;
        NoradID id;
        double meanMotion;
        Color expected;
    };
    // "ISS DEB" is "other" while "ISS DEB ZARYA" is a station, and prefix rules ignore names that
    // only contain the word ("MY LEMUR", "SUPERDOVE").
    const Case cases[] = {
        {"ISS (ZARYA)", corvaneID, kGeo, keyColor("corvane")},
        {"CORVANE 1", 5, kLeo, keyColor("corvane")},
        {"CHINASAT 9B", 5, kGeo, keyColor("chinaGEO")},
        {"EKSPRESS AM6", 5, kGeo, keyColor("russiaGEO")},
        {"CHINASAT YAMAL", 5, kGeo, keyColor("chinaGEO")},
        {"BEIDOU-3 G2", 5, kGeo, keyColor("geo")},
        {"STARLINK-30000", 100, kGeo, keyColor("geo")},  // the geostationary range comes first
        {"starlink-1007", 100, kLeo, defaults().shellColors.at(3)},
        {"STARLINK-1008", 101, kLeo, keyColor("starlink")},  // shell without a colour
        {"STARLINK-1009", 102, kLeo, keyColor("starlink")},  // not in the shell map
        {"NAVSTAR 81", 5, kMeo, keyColor("gps")},
        {"ISS (ZARYA)", 25544, kLeo, keyColor("stations")},
        {"MISSION 1", 5, kLeo, keyColor("stations")},
        {"ISS DEB ZARYA", 5, kLeo, keyColor("stations")},
        {"ISS DEB", 5, kLeo, defaults().constellationColors.at("other")},
        {"ISS OBJECT NOAA 1", 5, kLeo, keyColor("weather")},  // falls through to later rules
        {"CSS (MENGTIAN)", 5, kLeo, keyColor("stations")},
        {"IRIDIUM 180", 5, kLeo, keyColor("comms")},
        {"O3B MPOWER 1", 5, 5.0, keyColor("comms")},
        {"LEMUR-2-JOEL", 5, kLeo, keyColor("comms")},
        {"SPIRE 4", 5, kLeo, keyColor("comms")},
        {"MY LEMUR", 5, kLeo, defaults().constellationColors.at("other")},
        {"GLONASS-M 730", 5, kMeo, keyColor("glonass")},
        {"GSAT-30", 5, kLeo, keyColor("galileo")},
        {"GALILEO 14", 5, kMeo, keyColor("galileo")},
        {"BEIDOU-3 M1", 5, kMeo, keyColor("beidou")},
        {"COMPASS G1", 5, kMeo, keyColor("beidou")},
        {"METEOSAT-11", 5, 3.0, keyColor("weather")},
        {"ONEWEB-0012", 5, kLeo, keyColor("oneweb")},
        {"FLOCK 4P-1", 5, kLeo, keyColor("earthobs")},
        {"DOVE 2", 5, kLeo, keyColor("earthobs")},
        {"SUPERDOVE", 5, kLeo, defaults().constellationColors.at("other")},
        {"ICEYE-X2", 5, kLeo, keyColor("earthobs")},
        {"HAWK-8A", 5, kLeo, keyColor("earthobs")},
        {"plane\xE1\xBA\x97 1", 5, kLeo, keyColor("earthobs")},  // full upper case: PLANET + mark
        {"QIANFAN-1", 5, kLeo, keyColor("chinaLEO")},
        {"G60 1", 5, kLeo, keyColor("chinaLEO")},
        {"OBJECT X", 5, kLeo, defaults().constellationColors.at("other")},
        {"SES 1", 5, 1.2, defaults().constellationColors.at("other")},  // bound: inside neither range
    };
    for (const Case& k : cases)
        EXPECT_EQ(Classifier::classifyColor(defaults(), k.name, k.id, k.meanMotion, shells), k.expected) << k.name;
}

// With constellationColors emptied, every constellation rule yields the fixed grey, but a set
// found in the shell map still gets its shellColors entry, since that map is left intact.
TEST(ClassifyColor, FallbacksWithThinConfigurations) {
    // Works on a copy, so the compiled defaults used by other tests stay untouched.
    SatelliteClassificationConfig empty = defaults();
    empty.constellationColors.clear();
    StarlinkShellMap shells{{100, StarlinkClassifier::shells()[0]}};
    const Color grey{0.5f, 0.5f, 0.6f, 1};
    for (const char* name : {"CORVANE 1", "NAVSTAR 1", "STARLINK-2", "OBJECT"})
        EXPECT_EQ(Classifier::classifyColor(empty, name, 5, kLeo, shells), grey) << name;
    EXPECT_EQ(Classifier::classifyColor(empty, "STARLINK-1", 100, kLeo, shells), defaults().shellColors.at(1));

    SatelliteClassificationConfig noGeo = defaults();
    // Without a "geo" range no GEO rule can match, so CHINASAT 9B falls through to "other";
    // NAVSTAR still gets gps at a GEO mean motion, so the GPS rule ignores the orbit.
    noGeo.orbitalRanges.erase("geo");
    noGeo.constellationColors["other"] = {0, 0, 0, 1};
    EXPECT_EQ(Classifier::classifyColor(noGeo, "CHINASAT 9B", 5, kGeo, kNoShells), (Color{0, 0, 0, 1}));
    EXPECT_EQ(Classifier::classifyColor(noGeo, "NAVSTAR", 5, kGeo, kNoShells), keyColor("gps"));
}

TEST(ClassifySize, RulesAndTheTwoFallbackMaps) {
    const NoradID corvaneID = *defaults().corvaneNoradIDs.begin();
    struct Case {
        const char* name;
        NoradID id;
        double meanMotion;
        float expected;
    };
    const Case cases[] = {
        {"OBJECT", corvaneID, kGeo, 0.044f}, {"OBJECT", 48274, kGeo, 0.016f}, {"STARLINK-1", 25544, kGeo, 0.029f},
        {"NAVSTAR 1", 5, kGeo, 0.047f},      {"NAVSTAR 1", 5, kLeo, 0.038f},  {"OBJECT", 5, kMeo, 0.012f},
        {"OBJECT", 5, kLeo, 0.0055f},        {"OBJECT", 5, 1.2, 0.0055f},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(Classifier::classifySize(defaults(), k.name, k.id, k.meanMotion), k.expected) << k.name;

    // An empty map still yields the compiled sizes.
    SatelliteClassificationConfig thin = defaults();
    // Clearing the file's sizes must leave every result unchanged, so each missing key falls back
    // to the compiled value.
    thin.sizes.clear();
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(Classifier::classifySize(thin, k.name, k.id, k.meanMotion), k.expected) << k.name;

    // A file's "meo" without "meoDefault" wins over the compiled "meoDefault".
    thin.sizes = {{"meo", 0.5f}, {"leo", 0.25f}};
    EXPECT_FLOAT_EQ(Classifier::classifySize(thin, "OBJECT", 5, kMeo), 0.5f);
    EXPECT_FLOAT_EQ(Classifier::classifySize(thin, "OBJECT", 5, kLeo), 0.25f);
    thin.sizes["leoDefault"] = 0.125f;
    EXPECT_FLOAT_EQ(Classifier::classifySize(thin, "OBJECT", 5, kLeo), 0.125f);
}

// The overloads without a configuration argument read SatelliteClassification::shared().
TEST(ClassifyColor, SharedConfigurationEntryPoints) {
    EXPECT_EQ(Classifier::shellColors(), SatelliteClassification::shared().shellColors);
    EXPECT_EQ(Classifier::classifyColor("NAVSTAR 1", 5, kMeo, kNoShells),
              SatelliteClassification::shared().constellationColors.at("gps"));
    EXPECT_FLOAT_EQ(Classifier::classifySize("ISS (ZARYA)", 25544, kLeo), 0.029f);
}

// The shipped catalogue against the shipped configuration: well-known
// satellites get their constellation's colour and size, and every colour
// class holds exactly the sets that the names and orbits in the file put
// there (counted once from the file itself).
TEST(ClassifyColor, WholeActiveCatalogue) {
    // The exact count pins the asset, and ASSERT stops the test if the file changes, because every
    // count below depends on it.
    const auto elements = testsupport::assetElementSets("tle/active.tle");
    ASSERT_EQ(elements.size(), 16126u);

    const auto& config = SatelliteClassification::shared();
    StarlinkShellMap shells;
    // Only sets whose upper-cased name contains STARLINK and that classifyShell places in a shell
    // enter the map; the others stay out.
    for (const auto& e : elements)
        if (text::uppercased(e.name).find("STARLINK") != std::string::npos)
            if (auto shell = StarlinkClassifier::classifyShell(e)) shells[e.noradID] = *shell;
    // Pointers into elements stay valid only while elements is neither changed nor destroyed.
    std::map<NoradID, const TLEElements*> byNorad;
    for (const auto& e : elements) byNorad[e.noradID] = &e;

    struct Known {
        NoradID norad;
        const char* name;
        Color color;
        float size;
    };
    // Literal colours and sizes here pin the shipped configuration's values, not just rule order.
    const Known known[] = {
        {25544, "ISS (ZARYA)", {1, 0.9f, 0.15f, 1}, 0.029f},
        {48274, "CSS (TIANHE)", {1, 0.9f, 0.15f, 1}, 0.016f},
        {24876, "NAVSTAR 43 (USA 132)", {0.2f, 0.9f, 0.3f, 1}, 0.038f},
        {40001, "COSMOS 2500 [GLONASS-M]", {1, 0.2f, 0.2f, 1}, 0.012f},
        {37846, "GSAT0101 (GALILEO-PFM)", {1, 0.55f, 0.1f, 1}, 0.012f},
        {43001, "BEIDOU-3 M1", {1, 0.35f, 0.35f, 1}, 0.012f},
        {60379, "QIANFAN-1", {1, 0.35f, 0.35f, 1}, 0.0055f},
        {44057, "ONEWEB-0012", {1, 0.8f, 0.2f, 1}, 0.0055f},
        {41917, "IRIDIUM 106", {1, 0.65f, 0.3f, 1}, 0.0055f},
        {58271, "FLOCK 4Q-16", {1, 0.55f, 0.7f, 1}, 0.0055f},
        {32958, "FENGYUN 3A", {1, 0.5f, 1, 1}, 0.0055f},
        {41866, "GOES 16", {0.3f, 0.5f, 1, 1}, 0.047f},  // geostationary before weather
        {42662, "CHINASAT 16 (SJ-13)", {0.95f, 0.45f, 0.2f, 1}, 0.047f},
        {37951, "LUCH-5A", {0.85f, 0.25f, 0.25f, 1}, 0.047f},
        {44714, "STARLINK-1008", {0.9f, 0.7f, 1, 1}, 0.0055f},  // shell 4
        {48881, "STARLINK-3005", {1, 0.55f, 0.3f, 1}, 0.0055f},  // shell 3
        {900, "CALSPHERE 1", {0.5f, 0.5f, 0.6f, 1}, 0.0055f},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.name);
        // ASSERT ends the test at the first missing number, so at() below cannot throw.
        ASSERT_TRUE(byNorad.count(k.norad));
        const TLEElements& e = *byNorad.at(k.norad);
        EXPECT_EQ(e.name, k.name);
        EXPECT_EQ(Classifier::classifyColor(e.name, e.noradID, e.meanMotion, shells), k.color);
        EXPECT_FLOAT_EQ(Classifier::classifySize(e.name, e.noradID, e.meanMotion), k.size);
    }

    // Label each colour by the key that chose it; two pairs of keys share a
    // colour (shell 1 and "starlink", "beidou" and "chinaLEO"), told apart by name.
    const char* ruleKeys[] = {"corvane", "chinaGEO", "russiaGEO", "geo",     "starlink", "gps",      "stations",
                              "comms",   "glonass",  "galileo",   "beidou",  "weather",  "oneweb",   "earthobs",
                              "chinaLEO", "other"};
    // Tallies every set under one label; the expected totals add up to 16126, so each set lands in
    // exactly one class.
    std::map<std::string, int> counts;
    for (const auto& e : elements) {
        const Color color = Classifier::classifyColor(e.name, e.noradID, e.meanMotion, shells);
        const float size = Classifier::classifySize(e.name, e.noradID, e.meanMotion);
        // Each size must be finite and positive, whatever the name.
        EXPECT_TRUE(std::isfinite(size) && size > 0) << e.name;
        const std::string upper = text::uppercased(e.name);
        std::vector<std::string> labels;
        // Shell labels are pushed first and only when the set's own shell id matches, so shell 1
        // outranks "starlink", which shares its colour.
        for (const auto& [id, c] : config.shellColors)
            if (c == color && shells.count(e.noradID) && shells.at(e.noradID).id == id)
                labels.push_back("shell" + std::to_string(id));
        for (const char* key : ruleKeys)
            if (config.constellationColors.at(key) == color) labels.emplace_back(key);
        // A colour matching no shell or key would mean the classifier returned something outside
        // the configuration.
        ASSERT_FALSE(labels.empty()) << e.name;
        std::string label = labels.front();
        // "beidou" comes before "chinaLEO" in ruleKeys, so a shared colour is first labelled
        // beidou and moved to chinaLEO unless the name holds BEIDOU or COMPASS.
        if (label == "beidou" && upper.find("BEIDOU") == std::string::npos &&
            upper.find("COMPASS") == std::string::npos)
            label = "chinaLEO";
        ++counts[label];
    }
    // Every Starlink set lies in a shell; no set in the file is Corvane's.
    const std::map<std::string, int> expected = {
        {"beidou", 33},    {"chinaGEO", 45},  {"chinaLEO", 251}, {"comms", 235},    {"earthobs", 189},
        {"galileo", 45},   {"geo", 531},      {"glonass", 28},   {"gps", 40},       {"oneweb", 651},
        {"other", 3259},   {"russiaGEO", 14}, {"shell1", 171},   {"shell2", 710},   {"shell3", 1370},
        {"shell4", 4901},  {"shell5", 3628},  {"stations", 11},  {"weather", 14},
    };
    // There is no "corvane" or "starlink" label; the five shells total 171+710+1370+4901+3628 =
    // 10780, matching the shell map size below.
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(shells.size(), 10780u);
}
