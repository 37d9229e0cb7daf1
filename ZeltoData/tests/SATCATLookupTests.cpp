/*
 * Tests the loader that joins a satellite-catalogue snapshot with its code tables and answers
 * per-satellite questions. A lookup is built from two optional paths, the snapshot and the tables.
 * Both files must decode strictly before any record is served. A file that is absent, unreadable
 * or malformed fails the construction with an SATCATError, which names the resource by its bundle
 * file name rather than by the path it was given. The shared instance is tried once; when it fails
 * it stays null and logs the reason a single time.
 */
#include "ZeltoData/SATCATLookup.hpp"

#include "TestSupport/TempDir.hpp"

#include "Bundle/Bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace zelto;
namespace fs = std::filesystem;

namespace {

// ZELTO_TEST_FIXTURES_DIR must be defined at build time; every test except the shared-instance one
// reads its files from this folder.
const fs::path fixtures = fs::path(ZELTO_TEST_FIXTURES_DIR) / "satcat";

SATCATLookup fixtureLookup() {
    return SATCATLookup(fixtures / "prebaked-satcat.json", fixtures / "satcat-lookups.json");
}

} // namespace

TEST(SATCATLookup, ParsesNumericKeysAndSkipsOthers) {
    const auto lookup = fixtureLookup();
    EXPECT_EQ(lookup.count(), 3u);  // "count" in the file says 7: not compared
    EXPECT_TRUE(lookup.hasRecord(25544));
    EXPECT_TRUE(lookup.hasRecord(5));  // from "00005"
    EXPECT_FALSE(lookup.hasRecord(12345));
    // A NORAD number with no snapshot record gives nullopt, whatever name is passed.
    EXPECT_EQ(lookup.details(12345, "NOTHING"), std::nullopt);
}

TEST(SATCATLookup, ResolvesCodesAndFallsBackToThem) {
    const auto lookup = fixtureLookup();
    const auto iss = lookup.details(25544, "ISS (ZARYA)");
    ASSERT_TRUE(iss);
    EXPECT_EQ(*iss, (SatelliteDetails{"ISS (ZARYA)", 25544, "1998-067A", "ISS", "International Space Station",
                                      "1998-11-20", "TYMSC", "Tyuratam Missile and Space Center, Kazakhstan",
                                      "Payload", "Operational", "+", 423, 418, 92.9, 51.64}));
    // NORAD 70000 carries codes that the tables lack. Each field then falls back to its raw code,
    // so status and statusCode both read "Q".
    const auto unknown = lookup.details(70000, "NEW");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->ownerCountry, "ZZNEW");
    EXPECT_EQ(unknown->launchSite, "NEWSITE");
    EXPECT_EQ(unknown->objectType, "ODD");
    EXPECT_EQ(unknown->status, "Q");
    EXPECT_EQ(unknown->statusCode, "Q");
    EXPECT_DOUBLE_EQ(unknown->perigee, 1.25);
}

TEST(SATCATLookup, DecodingIsStrict) {
    const char* valid = R"({"fetchedAt":"x","count":1,"satellites":{"1":{"id":"a","owner":"b","launch":"c","site":"d","type":"e","status":"f","apogee":1,"perigee":2,"period":3.5,"inc":4}}})";
    ASSERT_TRUE(SATCATFile::decode(valid));
    EXPECT_EQ(SATCATFile::decode(valid)->satellites.size(), 1u);
    // Each entry breaks exactly one rule that the valid text above keeps, so a pass here points to
    // that single rule.
    const char* broken[] = {
        R"({"count":1,"satellites":{}})",                             // no fetchedAt
        R"({"fetchedAt":"x","count":"1","satellites":{}})",           // count as text
        R"({"fetchedAt":"x","count":1.5,"satellites":{}})",           // count not an integer
        R"({"fetchedAt":"x","count":1,"satellites":[]})",             // not an object
        R"({"fetchedAt":"x","count":1,"satellites":{"1":{"id":"a"}}})",  // record lacks keys
        R"({"fetchedAt":"x","count":1,"satellites":{"1":{"id":"a","owner":"b","launch":"c","site":"d","type":"e","status":"f","apogee":"high","perigee":2,"period":3,"inc":4}}})",
        R"({"fetchedAt":"x","count":1,"satellites":{"1":{"id":"a","owner":"b","launch":"c","site":"d","type":"e","status":"f","apogee":true,"perigee":2,"period":3,"inc":4}}})",
        R"([1, 2])",
        "{not json",
    };
    for (const char* text : broken) EXPECT_FALSE(SATCATFile::decode(text)) << text;
    // The tables need all four maps: leaving out objectTypes fails, and so does a map whose value
    // is a number instead of a name.
    EXPECT_FALSE(SATCATLookupTables::decode(R"({"owners":{},"launchSites":{},"statusCodes":{}})"));
    EXPECT_FALSE(SATCATLookupTables::decode(R"({"owners":{"A":1},"launchSites":{},"statusCodes":{},"objectTypes":{}})"));
    EXPECT_TRUE(SATCATLookupTables::decode(R"({"owners":{"A":"a"},"launchSites":{},"statusCodes":{},"objectTypes":{}})"));
}

TEST(SATCATLookup, CountReadsAnyWholeNumber) {
    auto withCount = [](const char* count) {
        return std::string(R"({"fetchedAt":"x","count":)") + count + R"(,"satellites":{}})";
    };
    // 847.0 and 8.47e2 are accepted because their value is whole; the JSON spelling of the number
    // does not matter.
    for (const char* count : {"847", "847.0", "8.47e2"}) {
        const auto file = SATCATFile::decode(withCount(count));
        ASSERT_TRUE(file) << count;
        EXPECT_EQ(file->count, 847) << count;
    }
    // 2.5 is not whole, 1e19 is whole but out of range, and a quoted number is text, so all three
    // are rejected.
    for (const char* count : {"2.5", "1e19", "\"847\""}) EXPECT_FALSE(SATCATFile::decode(withCount(count))) << count;
}

TEST(SATCATLookup, UnreadableResourcesAreNamed) {
    const testsupport::TempDir dir;
    auto write = [&dir](const char* name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return dir.path() / name;
    };
    // Each case below spoils one file and keeps the good fixture for the other, so the resource
    // named in the error shows which file failed.
    const fs::path snapshot = fixtures / "prebaked-satcat.json", tables = fixtures / "satcat-lookups.json";
    struct Case {
        const char* what;
        std::optional<fs::path> snapshot, tables;
        const char* resource;
    };
    const Case cases[] = {
        {"snapshot not JSON", write("a.json", R"({"fetchedAt":"x",)"), tables, "prebaked-satcat.json"},
        {"snapshot count as text", write("b.json", R"({"fetchedAt":"x","count":"1","satellites":{}})"), tables,
         "prebaked-satcat.json"},
        {"snapshot not there", dir.path() / "none.json", tables, "prebaked-satcat.json"},
        {"snapshot a folder", dir.path(), tables, "prebaked-satcat.json"},
        {"tables not JSON", snapshot, write("c.json", "{]"), "satcat-lookups.json"},
        {"tables with a number for a name", snapshot,
         write("d.json", R"({"owners":{"US":1},"launchSites":{},"statusCodes":{},"objectTypes":{}})"),
         "satcat-lookups.json"},
    };
    for (const Case& c : cases) {
        try {
            // The temporary is built only so that its constructor runs; reaching the next line
            // means the bad input was accepted.
            SATCATLookup(c.snapshot, c.tables);
            ADD_FAILURE() << "created from " << c.what;
        } catch (const SATCATError& error) {
            EXPECT_EQ(error.kind(), SATCATError::Kind::unreadableResource) << c.what;
            EXPECT_EQ(error.what(), std::string("Unreadable bundle resource: ") + c.resource) << c.what;
            EXPECT_EQ(error.resourceName(), c.resource) << c.what;
        }
    }
}

TEST(SATCATLookup, MissingResourcesAreNamed) {
    try {
        // nullopt means "not found", which is reported as missingResource, unlike the unreadable
        // cases above.
        SATCATLookup(fixtures / "prebaked-satcat.json", std::nullopt);
        FAIL() << "created without tables";
    } catch (const SATCATError& error) {
        EXPECT_STREQ(error.what(), "Missing bundle resource: satcat-lookups.json");
        EXPECT_EQ(error.resourceName(), "satcat-lookups.json");
        EXPECT_EQ(error.kind(), SATCATError::Kind::missingResource);
    }
    try {
        SATCATLookup(std::nullopt, fixtures / "satcat-lookups.json");
        FAIL() << "created without snapshot";
    } catch (const SATCATError& error) {
        EXPECT_STREQ(error.what(), "Missing bundle resource: prebaked-satcat.json");
    }
}

TEST(SATCATLookup, SharedInstanceReportsTheMissingSnapshotOnce) {
    // The shipped core tables load; this product ships no snapshot, so the
    // shared lookup stays absent and says why, once.
    ASSERT_TRUE(SATCATLookupResource::bundleURL());
    const testsupport::TempDir empty;
    // The override points the ZeltoData bundle at an empty folder, so shared() finds no snapshot
    // there while the core tables still resolve.
    platform::ScopedBundleOverride noSnapshot("ZeltoData", empty.path());
    testing::internal::CaptureStdout();
    const SATCATLookup* first = SATCATLookup::shared();
    const SATCATLookup* second = SATCATLookup::shared();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // One line for two calls: the failed load is remembered, and the second call neither retries
    // nor logs again.
    EXPECT_EQ(out, "[SATCATLookup] Failed to load: Missing bundle resource: prebaked-satcat.json\n");
    // The real tables decode as well.
    EXPECT_NO_THROW(SATCATLookup(fixtures / "prebaked-satcat.json", *SATCATLookupResource::bundleURL()));
}
