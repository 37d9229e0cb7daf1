/*
 * Tests UpdateChecker against a loopback HTTP server that answers with whatever status and body
 * the test last set through serve, while the test moves the checker's clock in minutes. The cases
 * cover the build and hash rules for reporting an update, reuse of a fetched manifest for an hour,
 * a clock that has been set back, and falling back on the previous manifest when a fetch fails.
 * They also cover unreachable services, concurrent checks, the shared checker and strict
 * VersionManifest decoding.
 */
#include "ZeltoCore/UpdateChecker.hpp"

#include "TestSupport/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <vector>

using namespace zelto;
using nlohmann::json;

namespace {

json record(int64_t build, const std::string& hash) {
    return json{{"currentVersion", "2.0"}, {"currentBuild", build}, {"gitHash", hash}, {"releaseDate", "2026-05-01"}};
}

// Puts the screensaver record beside an ios record with a much higher build, so a case that
// reports no update shows that only the requested platform's record is read.
std::string manifestWith(json screensaver) {
    return json{{"schemaVersion", 1},
                {"platforms", {{"screensaver", std::move(screensaver)}, {"ios", record(5000, "ffff")}}}}
        .dump();
}

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs on the server's thread while serve runs on the test thread, so both
        // touch status and body only under m.
        local.server.Get("/api/version-manifest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m);
            res.status = status;
            res.set_content(body, "application/json");
        });
        local.start();
    }

    void serve(int s, std::string b) {
        std::lock_guard lock(m);
        status = s;
        body = std::move(b);
    }

    UpdateChecker checker() {
        // The clock is read at every call, starting from 1000000 seconds; for example,
        // clockMinutes = 61 gives 1000000 + 3660 = 1003660.
        return UpdateChecker(local.base(), [this] { return Date{1000000.0 + clockMinutes.load() * 60.0}; });
    }

    testsupport::LoopbackServer local;
    std::mutex m;
    int status = 200;
    std::string body;
    std::atomic<double> clockMinutes{0};
};

TEST_F(UpdateCheckerTest, BuildAndHashRules) {
    struct Case {
        const char* what;
        std::string manifest;
        std::optional<std::string_view> hash;
        bool update;
    } cases[] = {
        {"ten builds ahead is not enough", manifestWith(record(846, "abc1234")), "1ca1b52", false},
        {"eleven builds ahead", manifestWith(record(847, "abc1234")), "1ca1b52", true},
        {"the running hash", manifestWith(record(9999, "1ca1b52")), "1ca1b52", false},
        {"no hash to compare", manifestWith(record(847, "1ca1b52")), std::nullopt, true},
        {"older build", manifestWith(record(800, "abc1234")), "1ca1b52", false},
        {"no screensaver record",
         json{{"schemaVersion", 1}, {"platforms", {{"ios", record(5000, "ffff")}}}}.dump(), "1ca1b52", false},
    };
    // The running build is 836: a record at 846 is ten ahead and reports nothing, while 847 is
    // eleven ahead and does. A record whose hash matches the running hash reports nothing even at
    // 9999. With no running hash, the build rule alone decides.
    for (const Case& c : cases) {
        serve(200, c.manifest);
        auto result = checker().checkForUpdate("screensaver", 836, c.hash);
        EXPECT_EQ(result.has_value(), c.update) << c.what;
        if (result) {
            EXPECT_EQ(result->currentBuild, json::parse(c.manifest)["platforms"]["screensaver"]["currentBuild"]);
        }
    }
    // Builds at the integer limits compare without overflow.
    serve(200, manifestWith(record(INT64_MAX, "x")));
    // INT64_MAX against INT64_MAX - 11 is a gap of eleven, which is enough for an update, and the
    // comparison must not overflow.
    EXPECT_FALSE(checker().checkForUpdate("screensaver", INT64_MAX, std::nullopt));
    EXPECT_TRUE(checker().checkForUpdate("screensaver", INT64_MAX - 11, std::nullopt));
}

TEST_F(UpdateCheckerTest, ManifestIsReusedForAnHour) {
    serve(200, manifestWith(record(847, "abc")));
    UpdateChecker c = checker();
    EXPECT_EQ(c.manifestURL(), local.base() + "/api/version-manifest.json");
    EXPECT_TRUE(c.checkForUpdate("screensaver", 836, "1ca1b52"));
    EXPECT_EQ(local.requests.load(), 1);
    EXPECT_EQ(c.lastFetchTime(), Date{1000000.0});

    serve(200, manifestWith(record(836, "abc"))); // the server changes; the cache still answers
    clockMinutes = 10;
    EXPECT_TRUE(c.checkForUpdate("screensaver", 836, "1ca1b52"));
    EXPECT_EQ(local.requests.load(), 1);

    // Sixty-one minutes is past the 3600-second reuse window, so the checker fetches again and now
    // sees build 836, which is no update.
    clockMinutes = 61;
    EXPECT_FALSE(c.checkForUpdate("screensaver", 836, "1ca1b52"));
    EXPECT_EQ(local.requests.load(), 2);
    EXPECT_EQ(c.lastFetchTime(), Date{1000000.0 + 61 * 60.0});
}

// The clock at the second check, against the first fetch: a fetch time
// from the future (the clock set back since) counts as old.
TEST_F(UpdateCheckerTest, ClockAtTheSecondCheckDecidesAFetch) {
    // Each case gets a fresh checker whose first fetch is at minute 0. A fetch time one minute
    // ahead of the clock still counts as fresh; thirty minutes or years ahead forces a new fetch.
    const struct {
        const char* what;
        double minutes;
        bool fetches;
    } cases[] = {
        {"within the hour", 59, false},
        {"past the hour", 61, true},
        {"set back a minute: within the slack", -1, false},
        {"set back half an hour", -30, true},
        {"set back years", -5 * 365 * 24 * 60.0, true},
    };
    for (const auto& c : cases) {
        serve(200, manifestWith(record(847, "abc")));
        clockMinutes = 0;
        UpdateChecker checker = this->checker();
        ASSERT_TRUE(checker.checkForUpdate("screensaver", 836, "1ca1b52")) << c.what;
        const int before = local.requests.load();
        serve(200, manifestWith(record(836, "abc")));  // an answer the cache does not hold
        clockMinutes = c.minutes;
        // The second manifest's build equals the running one, so the check returns nothing exactly
        // when it fetched again.
        EXPECT_EQ(!checker.checkForUpdate("screensaver", 836, "1ca1b52"), c.fetches) << c.what;
        EXPECT_EQ(local.requests.load() - before, c.fetches ? 1 : 0) << c.what;
    }
}

TEST_F(UpdateCheckerTest, FailuresAnswerFromThePreviousManifest) {
    // These are a 404, a 500 carrying an otherwise valid body, a body that is not JSON, a record
    // without gitHash, and a manifest without schemaVersion whose platforms are empty.
    const std::pair<int, std::string> failures[] = {
        {404, "not found"},
        {500, manifestWith(record(847, "abc"))},
        {200, "<html>not json</html>"},
        {200, manifestWith(json{{"currentVersion", "2.0"}, {"currentBuild", 847}, {"releaseDate", "x"}})},
        {200, json{{"platforms", json::object()}}.dump()},
    };
    // First use: nothing to fall back on.
    UpdateChecker fresh = checker();
    for (const auto& [s, b] : failures) {
        serve(s, b);
        EXPECT_FALSE(fresh.checkForUpdate("screensaver", 836, "1ca1b52")) << s << " " << b;
        EXPECT_FALSE(fresh.cachedManifest());
    }
    // Each of the five failures reached the server, which shows that nothing from a failure was
    // kept to answer the next call.
    EXPECT_EQ(local.requests.load(), 5); // a failure is not cached

    // After a success that has gone stale, a failure keeps the old answer and
    // its time, so the next call asks again.
    serve(200, manifestWith(record(847, "abc")));
    UpdateChecker c = checker();
    ASSERT_TRUE(c.checkForUpdate("screensaver", 836, "1ca1b52"));
    clockMinutes = 120;
    for (const auto& [s, b] : failures) {
        serve(s, b);
        EXPECT_TRUE(c.checkForUpdate("screensaver", 836, "1ca1b52")) << s << " " << b;
        // The fetch time stays at the first success, so the manifest stays stale and every call
        // asks the server. The count is 5 from the first loop, plus 1 for the success, plus 5 more
        // here, which gives 11.
        EXPECT_EQ(c.lastFetchTime(), Date{1000000.0});
    }
    EXPECT_EQ(local.requests.load(), 11);
}

TEST(UpdateChecker, UnreachableServiceGivesNothing) {
    int port;
    {
        // The server goes out of scope after giving up its port, so nothing is listening on that
        // port when the checker calls it.
        testsupport::LoopbackServer closed;
        closed.start();
        port = closed.port();
    }
    UpdateChecker c("http://127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(c.checkForUpdate("screensaver", 836, "1ca1b52"));
    // Plain http to another host is refused by the HTTP layer: also nothing.
    UpdateChecker insecure("http://example.com");
    EXPECT_FALSE(insecure.checkForUpdate("screensaver", 836, "1ca1b52"));
}

TEST_F(UpdateCheckerTest, ConcurrentChecksAgree) {
    serve(200, manifestWith(record(900, "abc")));
    UpdateChecker c = checker();
    std::vector<std::future<bool>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [&c] { return c.checkForUpdate("screensaver", 836, "x").has_value(); }));
    for (auto& r : results) EXPECT_TRUE(r.get());
    EXPECT_GE(local.requests.load(), 1);
    EXPECT_LE(local.requests.load(), 8);
    EXPECT_TRUE(c.checkForUpdate("screensaver", 836, "x"));
}

TEST(UpdateChecker, SharedCheckerAddressIsFixedAtFirstUse) {
    UpdateChecker& shared = UpdateChecker::shared();
    EXPECT_EQ(&shared, &UpdateChecker::shared());
    // After the first use of shared, configureShared returns false and the address stays the
    // built-in https one.
    EXPECT_FALSE(UpdateChecker::configureShared("https://elsewhere.example"));
    EXPECT_TRUE(shared.manifestURL().ends_with("/api/version-manifest.json"));
    EXPECT_TRUE(shared.manifestURL().starts_with("https://"));
    EXPECT_EQ(shared.fetchCooldown(), 3600.0);
}

TEST(VersionManifest, StrictDecodingAndOptionalFields) {
    json full = record(847, "abc");
    full["downloadURL"] = "https://example.com/zelto.tar.gz";
    full["minimumOS"] = nullptr;
    full["releaseNotes"] = "Faster.";
    // A null minimumOS reads as absent. encode then leaves the key out, and decoding the encoded
    // text gives back an equal manifest.
    auto m = VersionManifest::decode(json{{"schemaVersion", 2}, {"platforms", {{"screensaver", full}}}}.dump());
    ASSERT_TRUE(m);
    const PlatformInfo& p = m->platforms.at("screensaver");
    EXPECT_EQ(p.downloadURL, "https://example.com/zelto.tar.gz");
    EXPECT_FALSE(p.minimumOS);
    EXPECT_EQ(VersionManifest::decode(m->encode()), m);
    EXPECT_EQ(json::parse(m->encode())["platforms"]["screensaver"].count("minimumOS"), 0u);

    // Each spoiler breaks one field of an otherwise valid record, and any one of them is enough to
    // reject the whole manifest.
    const std::pair<const char*, std::function<void(json&)>> spoilers[] = {
        {"build as text", [](json& r) { r["currentBuild"] = "847"; }},
        {"fractional build", [](json& r) { r["currentBuild"] = 847.5; }},
        {"optional of the wrong type", [](json& r) { r["appStoreURL"] = 5; }},
        {"missing releaseDate", [](json& r) { r.erase("releaseDate"); }},
        {"record not an object", [](json& r) { r = json::array(); }},
    };
    for (const auto& [what, spoil] : spoilers) {
        json r = record(847, "abc");
        spoil(r);
        EXPECT_FALSE(VersionManifest::decode(json{{"schemaVersion", 1}, {"platforms", {{"screensaver", r}}}}.dump()))
            << what;
    }
    EXPECT_FALSE(VersionManifest::decode(R"({"schemaVersion":1})"));
    EXPECT_FALSE(VersionManifest::decode(R"({"schemaVersion":1,"platforms":[]})"));
}

TEST(VersionManifest, IntegerFieldsReadAnyWholeNumber) {
    auto manifestWithBuild = [](const char* build) {
        return std::string(R"({"schemaVersion":1.0,"platforms":{"screensaver":{"currentVersion":"1","currentBuild":)") +
               build + R"(,"gitHash":"abc","releaseDate":"d"}}})";
    };
    // 847, 847.0 and 8.47e2 are all the whole number 847. 2.5 is fractional, 1e19 is beyond the
    // int64 range and "847" is text, so those three are rejected.
    for (const char* build : {"847", "847.0", "8.47e2"}) {
        const auto m = VersionManifest::decode(manifestWithBuild(build));
        ASSERT_TRUE(m) << build;
        EXPECT_EQ(m->schemaVersion, 1);
        EXPECT_EQ(m->platforms.at("screensaver").currentBuild, 847) << build;
    }
    for (const char* build : {"2.5", "1e19", "\"847\""})
        EXPECT_FALSE(VersionManifest::decode(manifestWithBuild(build))) << build;
}

// An unparsable downloadURL is skipped. When the running build is not a TestFlight build,
// appStoreURL wins over testflightURL; once downloadURL is valid, it is preferred.
TEST(UpdateChecker, UpdateURLPrefersAValidDownload) {
    PlatformInfo p;
    EXPECT_FALSE(UpdateChecker::updateURL(p));
    p.downloadURL = "not a valid address";
    p.testflightURL = "https://testflight.example/x";
    p.appStoreURL = "https://apps.example/zelto";
    EXPECT_FALSE(UpdateChecker::isTestFlightBuild());
    EXPECT_EQ(UpdateChecker::updateURL(p), "https://apps.example/zelto");
    p.downloadURL = "https://example.com/zelto.tar.gz";
    EXPECT_EQ(UpdateChecker::updateURL(p), "https://example.com/zelto.tar.gz");
}

} // namespace
