// The zelto-saver program against an element-set service that answers
// badly: each case points the program at a loopback server of its own and
// runs it headless. Whatever the answers, the run shows the shipped
// satellites, ends on its own clock, keeps its files and holds a bounded
// amount of memory; an answer without element sets fails its group's sync.
#include "ZeltoData/SatelliteDatabase.hpp"

#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/TleLines.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::timeScale;

// `size` bytes of '0' compressed with gzip: a few dozen KiB on the wire.
std::string gzipBomb(std::size_t size) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string in(1 << 20, '0'), out, buffer(1 << 16, '\0');
    for (std::size_t done = 0; done < size; done += in.size()) {
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(std::min(in.size(), size - done));
        const int flush = done + in.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// `count` element sets numbered from 1, as the service would list them.
std::string manySets(int count) {
    std::string text;
    testsupport::TleFields f;
    for (f.catalogue = 1; f.catalogue <= count; ++f.catalogue) {
        f.name = "MADE " + std::to_string(f.catalogue);
        text += testsupport::tleText(f);
    }
    return text;
}

// Streams `piece` over and over, every `pause`, until the client goes away.
void stream(httplib::Response& res, std::string piece, std::chrono::milliseconds pause) {
    // Not a text type: the server would compress it otherwise.
    res.set_chunked_content_provider("application/octet-stream", [piece, pause](size_t, httplib::DataSink& sink) {
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end && sink.is_writable() && sink.write(piece.data(), piece.size()))
            std::this_thread::sleep_for(pause);
        return false;
    });
}

using Answer = std::function<void(httplib::Response&)>;

struct Case {
    const char* name;
    const char* groups;  // the stored "EnabledGroups"
    Answer answer;       // the same for every group asked for
    // A line the run must log; empty: the run ends during the sync, which logs no result.
    std::string logged;
    // Answers that would take far more memory than the sync may hold.
    bool heavy = false;
    // Every row of the "starlink" group takes long to write, so that the
    // answer's write is still going on when the run ends.
    bool slowWrites = false;
};

// A build with AddressSanitizer keeps freed memory aside: its peaks say
// nothing of what the program holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peaksMeanSomething = false;
#else
constexpr bool peaksMeanSomething = true;
#endif

class SyncAnswerProgram : public ::testing::Test {
protected:
    std::string readOutput() const {
        std::ifstream in(dir.path() / "output.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<fs::path> filesUnder(const fs::path& root) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }

    testsupport::TempDir dir{"zelto-sync-answers"};
};

TEST_F(SyncAnswerProgram, BadAnswersNeitherStopTheRunNorReachTheCatalogue) {
    const std::string page = "<!DOCTYPE html><html><body><h1>Service busy</h1></body></html>\n";
    // Over the cap of a single answer, so no group can end as anything but a network error.
    const std::string eightyMiBOfZeros = gzipBomb(80u << 20);
    const std::string oneSet = manySets(1);
    const std::string thousandSets = manySets(1000);
    const std::string noSets = "Phase 2 sync failed (cached data OK): No TLE elements found for group 'stations'";
    const std::string tooMuch = "Phase 2 sync failed (cached data OK): Network error: HTTP GET http://127.0.0.1:";
    const char* several =
        R"(["starlink", "stations", "gpsOperational", "glonassOperational", "galileo", "beidou", "active"])";
    const char* stations = R"(["stations", "active"])";

    const Case cases[] = {
        {"web page", stations, [&](auto& res) { res.set_content(page, "text/html"); }, noSets},
        {"empty body", stations, [](auto& res) { res.set_content("", "text/plain"); }, noSets},
        {"body cut inside its first set", stations,
         [&](auto& res) { res.set_content(oneSet.substr(0, 100), "text/plain"); }, noSets},
        {"huge body sent slowly", stations,
         [&](auto& res) { stream(res, oneSet, std::chrono::milliseconds(100)); }, ""},
        {"gzip bombs on several groups at once", several,
         [&](auto& res) {
             res.set_header("Content-Encoding", "gzip");
             res.set_content(eightyMiBOfZeros, "application/octet-stream");
         },
         tooMuch, true},
        {"endless chunked bodies on several groups at once", several,
         [](auto& res) { stream(res, std::string(1 << 16, 'x'), std::chrono::milliseconds(0)); }, tooMuch, true},
        {"an answer still being written when the run ends", R"(["starlink", "active"])",
         [&](auto& res) { res.set_content(thousandSets, "application/octet-stream"); }, "", false, true},
    };

    const int seconds = static_cast<int>(std::ceil(4 * timeScale()));
    long plainPeak = 0;  // KiB, the least of the runs given light answers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        testsupport::prepareOfflineHome(dir.path());
        testsupport::LoopbackServer service;
        service.server.Get("/NORAD/elements/gp.php", [&](const httplib::Request&, httplib::Response& res) { c.answer(res); });
        service.start();
        std::ofstream(dir.path() / "config" / "zelto-saver.json")
            << R"({"elementSetServiceAddress": ")" << service.base() << R"(", "productServiceAddress": "http://127.0.0.1:9"})";
        std::ofstream(dir.path() / "config" / "net.quillfen.zelto2026.screensaver.json")
            << R"({"EnabledGroups": )" << c.groups << "}";
        const fs::path cataloguePath = dir.path() / "data" / "ZeltoData" / "satellites.sqlite";
        if (c.slowWrites) {
            fs::create_directories(cataloguePath.parent_path());
            zelto::SatelliteDatabase(cataloguePath).dbQueue().write([](platform::store::Connection& db) {
                db.execute("CREATE TRIGGER slow BEFORE INSERT ON satellites WHEN NEW.groupID = 'starlink' BEGIN "
                           "SELECT count(*) FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                           "WHERE x < 200000) SELECT x FROM n); END");
            });
        }
        const auto before = filesUnder(dir.path());

        const auto started = Clock::now();
        const pid_t pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM,
                                                    {"--headless", "--size", "160x100", "--seconds", std::to_string(seconds)},
                                                    testsupport::childEnvironment(dir.path()), dir.path() / "output.txt");
        ASSERT_GT(pid, 0);
        rusage usage{};
        EXPECT_EQ(testsupport::waitForExit(pid, seconds + 120 * timeScale(), &usage), 0);
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        // Start-up (seeding a fresh catalogue) and the end take a few seconds
        // on a loaded machine; a run that waits for the slow write takes a
        // minute.
        EXPECT_LT(took, seconds + 12 * timeScale()) << "the run did not end on its clock";
        if (!c.heavy) {
            plainPeak = plainPeak == 0 ? usage.ru_maxrss : std::min(plainPeak, usage.ru_maxrss);
        } else if (peaksMeanSomething) {
            // About 100 MiB for the answers; six of them at once would take 400 MiB and more.
            EXPECT_LT(usage.ru_maxrss - plainPeak, 200 * 1024) << "KiB above a run with light answers";
        }

        const std::string output = readOutput();
        EXPECT_GT(testsupport::loadedSatellites(output).value_or(0), 0) << "the shipped satellites are shown\n" << output;
        if (c.logged.empty()) {
            EXPECT_EQ(output.find("Phase 2 sync failed"), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find("ZeltoScreensaver: " + c.logged), std::string::npos) << output;
        }
        EXPECT_EQ(output.find("Phase 2 sync complete"), std::string::npos) << output;
        for (const auto& file : before) EXPECT_TRUE(fs::exists(file)) << file;

        // Nothing of a failed or stopped group's answer was kept; the shipped sets were.
        zelto::SatelliteDatabase catalogue(cataloguePath);
        EXPECT_EQ(catalogue.count(), catalogue.count("active"));
        EXPECT_GT(catalogue.count("active"), 0);
    }
}

} // namespace
