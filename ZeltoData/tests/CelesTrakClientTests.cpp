#include "ZeltoData/CelesTrakClient.hpp"

#include "GroupServer.hpp"

#include "ZeltoCore/TLEParser.hpp"

#include "Log/Log.hpp"
#include "TestSupport/NoNewThreads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace zelto;
using namespace testsupport;
using G = SatelliteGroupDefinition;

namespace {

CelesTrakClient clientFor(const GroupServer& server) { return CelesTrakClient(platform::net::get, server.base()); }

template <class Call>
CelesTrakError errorOf(Call&& call) {
    try {
        call();
    } catch (const CelesTrakError& error) {
        return error;
    }
    ADD_FAILURE() << "no CelesTrakError";
    return CelesTrakError::invalidResponseEncoding();
}

} // namespace

TEST(CelesTrakClient, DownloadsAndParsesAGroup) {
    GroupServer server;
    const auto client = clientFor(server);
    EXPECT_EQ(client.baseURL(), server.base() + "/NORAD/elements/gp.php");
    const auto gps = client.fetchTLEs(G::gpsOperational);
    EXPECT_EQ(gps.size(), 32u);
    EXPECT_EQ(gps, TLEParser::parse(GroupServer::groupFile("gps-ops")));
    EXPECT_EQ(server.requests("gps-ops"), 1);
    // The ISS is asked for by catalogue number.
    server.setText("CATNR=25544", tleText("ISS (ZARYA)", 25544));
    const auto iss = client.fetchTLEs(G::iss);
    ASSERT_EQ(iss.size(), 1u);
    EXPECT_EQ(iss[0].noradID, 25544);
}

TEST(CelesTrakClient, FailuresAndTheirDescriptions) {
    GroupServer server;
    const auto client = clientFor(server);
    struct Case {
        Answer answer;
        CelesTrakError::Kind kind;
        const char* description;  // whole text, or the prefix for network errors
    };
    const Case cases[] = {
        {Answer::status404, CelesTrakError::Kind::httpError, "CelesTrak returned HTTP 404"},
        {Answer::status500, CelesTrakError::Kind::httpError, "CelesTrak returned HTTP 500"},
        {Answer::garbageBytes, CelesTrakError::Kind::invalidResponseEncoding,
         "CelesTrak response could not be decoded as UTF-8"},
        {Answer::truncated, CelesTrakError::Kind::networkError, "Network error: "},
    };
    for (const auto& c : cases) {
        server.set("weather", c.answer);
        const auto error = errorOf([&] { client.fetchTLEs(G::weather); });
        EXPECT_EQ(error.kind(), c.kind) << c.description;
        if (c.kind == CelesTrakError::Kind::networkError)
            EXPECT_EQ(std::string(error.what()).rfind(c.description, 0), 0u) << error.what();
        else
            EXPECT_STREQ(error.what(), c.description);
    }
    EXPECT_EQ(CelesTrakError::httpError(404).statusCode(), 404);
    EXPECT_STREQ(CelesTrakError::noElementsFound("beidou").what(), "No TLE elements found for group 'beidou'");
}

// An answer of status 200 that holds no element set the catalogue could
// keep is the group's failure, named after the group.
TEST(CelesTrakClient, AnswersWithoutElementSetsFailTheGroup) {
    GroupServer server;
    const auto client = clientFor(server);
    std::string text = tleText("GOOD", 11111);
    std::string bad = tleText("NAN INCLINATION", 22222);
    bad.replace(bad.find("\n2 22222") + 9, 8, "     nan");
    const std::string cut = text.substr(0, text.find("\n2 11111") + 20);
    struct Case {
        const char* name;
        Answer answer;
        std::string text;  // for Answer::made
    };
    for (const Case& c : {Case{"empty body", Answer::empty, ""}, Case{"web page", Answer::garbageText, ""},
                          Case{"body cut inside its first set", Answer::made, cut},
                          Case{"only a set the catalogue cannot hold", Answer::made, bad}}) {
        SCOPED_TRACE(c.name);
        if (c.answer == Answer::made)
            server.setText("glo-ops", c.text);
        else
            server.set("glo-ops", c.answer);
        const auto error = errorOf([&] { client.fetchTLEs(G::glonassOperational); });
        EXPECT_EQ(error.kind(), CelesTrakError::Kind::noElementsFound);
        EXPECT_STREQ(error.what(), "No TLE elements found for group 'glo-ops'");
    }
    // Sets the catalogue could not hold are dropped like unreadable ones.
    server.setText("galileo", text + bad);
    const auto kept = client.fetchTLEs(G::galileo);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "GOOD");
}

TEST(CelesTrakClient, UnusableAddressesAndRefusedConnections) {
    const CelesTrakClient bad(platform::net::get, "not an address");
    const auto invalid = errorOf([&] { bad.fetchTLEs(G::geostationary); });
    EXPECT_EQ(invalid.kind(), CelesTrakError::Kind::invalidURL);
    EXPECT_STREQ(invalid.what(), "Invalid CelesTrak URL: not an address/NORAD/elements/gp.php?GROUP=geo&FORMAT=tle");

    // Nothing listens on port 1 of the loopback address.
    const CelesTrakClient refused(platform::net::get, "http://127.0.0.1:1");
    EXPECT_EQ(errorOf([&] { refused.fetchTLEs(G::geostationary); }).kind(), CelesTrakError::Kind::networkError);
}

TEST(CelesTrakClient, FirstFailureCancelsTheOtherDownloads) {
    GroupServer server;
    server.set("starlink", Answer::stall);
    server.delay("glo-ops", std::chrono::milliseconds(100));
    server.set("glo-ops", Answer::status500);
    const auto client = clientFor(server);
    const auto started = std::chrono::steady_clock::now();
    const auto error = errorOf([&] { client.fetchAllGroups({G::gpsOperational, G::glonassOperational, G::starlink}); });
    EXPECT_EQ(error.kind(), CelesTrakError::Kind::httpError);
    EXPECT_EQ(error.statusCode(), 500);
    // The stalled transfer was stopped, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(CelesTrakClient, ResultsComeInCompletionOrder) {
    GroupServer server;
    server.delay("gps-ops", std::chrono::milliseconds(400));
    const auto client = clientFor(server);
    EXPECT_TRUE(client.fetchAllGroups({}).empty());
    const auto results = client.fetchAllGroups({G::gpsOperational, G::galileo});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, G::galileo);
    EXPECT_EQ(results[1].first, G::gpsOperational);
    EXPECT_EQ(results[0].second.size(), 32u);
}

// No thread for a download (the user's process limit): each group is
// downloaded on the calling thread, one after another, and that is said once.
TEST(CelesTrakClientDeathTest, GroupsWithoutThreadsAreDownloadedOneAfterAnother) {
    // The child runs the test afresh in a new process: one forked from this
    // one, its server's threads running, could inherit a lock one of them
    // held and wait forever (seen under the sanitizers). It starts no server
    // of its own (that needs threads) but downloads from this process's,
    // named in the environment it inherits.
    constexpr const char* serverVariable = "ZELTO_TEST_GROUP_SERVER";
    std::optional<GroupServer> server;
    if (std::getenv(serverVariable) == nullptr) {
        server.emplace();
        // Side by side, the other group would come back first.
        server->delay("gps-ops", std::chrono::milliseconds(400));
        ::setenv(serverVariable, server->base().c_str(), 1);
    }
    const std::string base = std::getenv(serverVariable);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::log::Capture capture;
            if (!testsupport::refuseNewThreads()) std::_Exit(2);
            const auto results = CelesTrakClient(platform::net::get, base).fetchAllGroups({G::gpsOperational, G::galileo});
            const bool inTurn = results.size() == 2 && results[0].first == G::gpsOperational &&
                                results[1].first == G::galileo && results[0].second.size() == 32u;
            const bool once = capture.withPrefix("CelesTrakClient: no thread could be started").size() == 1;
            std::_Exit(inTurn && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "CelesTrakClient: no thread could be started \\(Resource temporarily unavailable\\); groups are downloaded one "
        "after another");
    if (server) ::unsetenv(serverVariable);
}

// The budget holds each answer until it is read, then the sets read from it,
// which take a few times the answer's bytes: one group fits where ten at
// once do not.
TEST(CelesTrakClient, OneCallsDownloadsShareOneBudget) {
    GroupServer server;
    std::string text;
    for (long id = 1; id <= 20; ++id) text += tleText("SAT " + std::to_string(id), id);
    std::vector<G> groups;  // every group asked for by name
    for (const G group : G::allCases())
        if (group != G::iss) groups.push_back(group);
    for (const G group : groups) server.setText(std::string(group.groupID()), text);
    const CelesTrakClient client(platform::net::get, server.base(), 12 * text.size());
    for (const G group : groups) EXPECT_EQ(client.fetchTLEs(group).size(), 20u);
    const auto error = errorOf([&] { client.fetchAllGroups(groups); });
    ASSERT_EQ(error.kind(), CelesTrakError::Kind::networkError) << error.what();
    try {
        std::rethrow_exception(error.underlying());
    } catch (const platform::net::NetError& underlying) {
        EXPECT_EQ(underlying.kind(), platform::net::ErrorKind::budgetExceeded) << underlying.what();
    }
    const CelesTrakClient roomy(platform::net::get, server.base(), groups.size() * 12 * text.size());
    EXPECT_EQ(roomy.fetchAllGroups(groups).size(), groups.size());
}

TEST(CelesTrakClient, StopEndsAStalledTransfer) {
    GroupServer server;
    server.set("stations", Answer::stall);
    const auto client = clientFor(server);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    });
    const auto error = errorOf([&] { client.fetchAllGroups({G::stations, G::geostationary}, stop.get_token()); });
    EXPECT_EQ(error.kind(), CelesTrakError::Kind::networkError);
}

TEST(CelesTrakClient, UTF8Validation) {
    // Each sequence alone and behind ASCII runs of every length up to two
    // words, so that it also falls at every offset of a word read at once.
    for (size_t lead = 0; lead <= 17; ++lead) {
        const std::string ascii(lead, 'a');
        for (const char* good : {"", "plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x9b\xb0", "\xef\xbb\xbf" "1 2"}) {
            EXPECT_TRUE(isValidUTF8(ascii + good)) << lead << ": " << good;
            EXPECT_TRUE(isValidUTF8(ascii + good + ascii)) << lead << ": " << good;
        }
        for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\xff"}) {
            EXPECT_FALSE(isValidUTF8(ascii + bad)) << lead << ": " << bad;
            EXPECT_FALSE(isValidUTF8(ascii + bad + ascii)) << lead << ": " << bad;
        }
    }
}
