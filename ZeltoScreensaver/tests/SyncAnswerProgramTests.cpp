// The zelto-saver program against an element-set service that answers
// badly or heavily: each case points the program at a loopback server of its
// own and runs it headless. Whatever the answers, the run shows the shipped
// satellites, ends on time, keeps its files and holds a bounded amount of
// memory; an answer without element sets fails its group's sync.
#include "ZeltoData/SatelliteDatabase.hpp"

#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "TestSupport/TempDir.hpp"
#include "TestSupport/TleLines.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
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

// At least `bytes` of element sets, numbered from 1 to `satellites` over and over.
std::string setsOfAbout(std::size_t bytes, int satellites) {
    std::string text;
    testsupport::TleFields f;
    for (int n = 0; text.size() < bytes; ++n) {
        f.catalogue = n % satellites + 1;
        f.name = "MADE " + std::to_string(f.catalogue);
        text += testsupport::tleText(f);
    }
    return text;
}

using Answer = std::function<void(httplib::Response&)>;

// The same text, served whole without a copy per request.
Answer serve(std::string body) {
    const auto shared = std::make_shared<const std::string>(std::move(body));
    return [shared](httplib::Response& res) {
        // Not a text type: the server would compress it otherwise.
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                                 });
    };
}

// Streams `piece` over and over, every `pause`, until the client goes away.
Answer stream(std::string piece, std::chrono::milliseconds pause) {
    return [piece, pause](httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [piece, pause](size_t, httplib::DataSink& sink) {
            const auto end = Clock::now() + std::chrono::seconds(120);
            while (Clock::now() < end && sink.is_writable() && sink.write(piece.data(), piece.size()))
                std::this_thread::sleep_for(pause);
            return false;
        });
    };
}

const char* const stationsAndActive = R"(["stations", "active"])";
// Every group: the broad one is fresh from the shipped sets, so ten are downloaded.
const char* const tenGroups = R"(["iss", "starlink", "stations", "gpsOperational", "glonassOperational", "galileo",
                                  "weather", "geostationary", "iridium", "beidou", "active"])";
const char* const severalGroups =
    R"(["starlink", "stations", "gpsOperational", "glonassOperational", "galileo", "beidou", "active"])";

// How long a run that is not ended on a line lasts, before the time scale.
constexpr double clockSeconds = 4;

const std::string phase2Failed = "ZeltoScreensaver: Phase 2 sync failed (cached data OK): ";
const std::string phase2Complete = "ZeltoScreensaver: Phase 2 sync complete";

struct Case {
    const char* name;
    const char* groups;  // the stored "EnabledGroups"
    // Made once per run; the same answer for every group asked for.
    std::function<Answer()> answer;
    // The line the run is ended on. Empty: the run ends on its own clock
    // during the sync, which logs no result then.
    std::string awaited;
    // The most the run's peak memory may exceed that of a run given a small
    // valid set, in MiB; 0: not measured.
    long memoryBoundMiB = 0;
    // Every row of the "starlink" group takes long to write, so that the
    // answer's write is still going on when the run ends.
    bool slowWrites = false;
    // What the awaited line must also say, further on; none: nothing.
    const char* cause = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A build with AddressSanitizer keeps freed memory aside: its peaks say
// nothing of what the program holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool peaksMeanSomething = false;
#else
constexpr bool peaksMeanSomething = true;
#endif

// How a run went.
struct Outcome {
    int status = -1;
    bool sawAwaitedLine = false;
    double seconds = 0;        // to its own end: from the view's start on the clock, else from the start
    double secondsToEnd = 0;   // from the stop signal to the end, when ended on the line
    long peakKiB = 0;
    std::string output;
    std::vector<fs::path> filesBefore;
};

class SyncAnswerProgram : public ::testing::TestWithParam<Case> {
protected:
    fs::path catalogue() const { return dir.path() / "data" / "ZeltoData" / "satellites.sqlite"; }

    // Runs the program against a service that gives `answer`, in a home of its own.
    Outcome run(const char* groups, const Answer& answer, const std::string& awaited, bool slowWrites) {
        Outcome result;
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        testsupport::prepareOfflineHome(dir.path());
        testsupport::LoopbackServer service;
        service.server.Get("/NORAD/elements/gp.php", [&](const httplib::Request&, httplib::Response& res) { answer(res); });
        service.start();
        std::ofstream(dir.path() / "config" / "zelto-saver.json")
            << R"({"elementSetServiceAddress": ")" << service.base() << R"(", "productServiceAddress": "http://127.0.0.1:9"})";
        std::ofstream(dir.path() / "config" / "net.quillfen.zelto2026.screensaver.json")
            << R"({"EnabledGroups": )" << groups << "}";
        if (slowWrites) {
            fs::create_directories(catalogue().parent_path());
            zelto::SatelliteDatabase(catalogue()).dbQueue().write([](platform::store::Connection& db) {
                db.execute("CREATE TRIGGER slow BEFORE INSERT ON satellites WHEN NEW.groupID = 'starlink' BEGIN "
                           "SELECT count(*) FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                           "WHERE x < 200000) SELECT x FROM n); END");
            });
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file()) result.filesBefore.push_back(entry.path());

        // A run ended on its line gets a clock it never reaches.
        const int seconds = static_cast<int>(std::ceil((awaited.empty() ? clockSeconds : 600) * timeScale()));
        const fs::path output = dir.path() / "output.txt";
        const auto started = Clock::now();
        const pid_t pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM,
                                                    {"--headless", "--size", "160x100", "--seconds", std::to_string(seconds)},
                                                    testsupport::childEnvironment(dir.path()), output);
        if (pid <= 0) {
            ADD_FAILURE() << "the program did not start";
            return result;
        }
        // Timed to the program's own end: the kernel's teardown of a process
        // that ends on a loaded machine takes seconds of its own.
        rusage usage{};
        Clock::time_point ended;
        if (awaited.empty()) {
            // The clock runs from the start of the view, after the set-up
            // (seeding a fresh catalogue, slow on a loaded machine).
            auto viewStarted = started;
            if (testsupport::waitForOutput(pid, output, "ZeltoScreensaver: startAnimation()", 120 * timeScale()))
                viewStarted = Clock::now();
            result.status = testsupport::waitForExit(pid, seconds + 120 * timeScale(), &usage, &ended);
            result.seconds = Seconds(ended - viewStarted).count();
        } else {
            result.sawAwaitedLine = testsupport::waitForOutput(pid, output, awaited, 120 * timeScale());
            const auto signalled = Clock::now();
            ::kill(pid, SIGTERM);
            result.status = testsupport::waitForExit(pid, 30 * timeScale(), &usage, &ended);
            result.secondsToEnd = Seconds(ended - signalled).count();
            result.seconds = Seconds(ended - started).count();
        }
        result.peakKiB = usage.ru_maxrss;
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        result.output = text.str();
        return result;
    }

    testsupport::TempDir dir{"zelto-sync-answers"};
};

TEST_P(SyncAnswerProgram, ShowsShippedSetsAndEndsOnTime) {
    const Case& c = GetParam();
    std::optional<long> baselineKiB;
    if (c.memoryBoundMiB > 0 && peaksMeanSomething) {
        const Outcome light = run(c.groups, serve(manySets(10)), phase2Complete, false);
        ASSERT_TRUE(light.sawAwaitedLine && light.status == 0) << "the light run failed\n" << light.output;
        baselineKiB = light.peakKiB;
    }

    const Outcome r = run(c.groups, c.answer(), c.awaited, c.slowWrites);
    EXPECT_EQ(r.status, 0) << r.output;
    if (c.awaited.empty()) {
        // From the view's start: the end takes a few seconds on a loaded machine.
        EXPECT_LT(r.seconds, (clockSeconds + 12) * timeScale()) << "the run did not end on its clock";
        EXPECT_EQ(r.output.find("Phase 2 sync failed"), std::string::npos) << r.output;
    } else {
        EXPECT_TRUE(r.sawAwaitedLine) << "no line \"" << c.awaited << "\"\n" << r.output;
        if (const auto line = r.output.find(c.awaited); c.cause && line != std::string::npos) {
            EXPECT_NE(r.output.substr(line, r.output.find('\n', line) - line).find(c.cause), std::string::npos)
                << "the line does not say \"" << c.cause << "\"\n" << r.output;
        }
        EXPECT_LT(r.secondsToEnd, 3 * timeScale()) << "the run did not end at once when told";
    }
    if (baselineKiB) {
        const long aboveKiB = r.peakKiB - *baselineKiB;
        const auto phase2 = r.output.find("Phase 2 sync");
        std::cout << "[ memory   ] " << c.name << ": peak " << r.peakKiB / 1024 << " MiB, light run " << *baselineKiB / 1024
                  << " MiB, " << aboveKiB / 1024 << " MiB above it, run of " << r.seconds << " s; "
                  << (phase2 == std::string::npos ? std::string("no sync result")
                                                   : r.output.substr(phase2, r.output.find('\n', phase2) - phase2))
                  << "\n";
        RecordProperty("peakKiB", std::to_string(r.peakKiB));
        RecordProperty("baselineKiB", std::to_string(*baselineKiB));
        EXPECT_LE(aboveKiB, c.memoryBoundMiB * 1024) << "KiB above a run given a small valid set";
    }

    EXPECT_GT(testsupport::loadedSatellites(r.output).value_or(0), 0) << "the shipped satellites are shown\n" << r.output;
    EXPECT_EQ(r.output.find(phase2Complete), std::string::npos) << r.output;
    for (const auto& file : r.filesBefore) EXPECT_TRUE(fs::exists(file)) << file;
    // Nothing of a failed or stopped group's answer was kept; the shipped sets were.
    zelto::SatelliteDatabase kept(catalogue());
    EXPECT_EQ(kept.count(), kept.count("active"));
    EXPECT_GT(kept.count("active"), 0);
}

const Case cases[] = {
    {"WebPage", stationsAndActive,
     [] {
         return [](httplib::Response& res) {
             res.set_content("<!DOCTYPE html><html><body><h1>Service busy</h1></body></html>\n", "text/html");
         };
     },
     phase2Failed + "No TLE elements found for group 'stations'"},
    {"EmptyBody", stationsAndActive, [] { return [](httplib::Response& res) { res.set_content("", "text/plain"); }; },
     phase2Failed + "No TLE elements found for group 'stations'"},
    {"BodyCutInsideItsFirstSet", stationsAndActive, [] { return serve(manySets(1).substr(0, 100)); },
     phase2Failed + "No TLE elements found for group 'stations'"},
    {"HugeBodySentSlowly", stationsAndActive, [] { return stream(manySets(1), std::chrono::milliseconds(100)); }, ""},
    // Over the cap of a single answer, so no group can end as anything but a
    // network error. About 100 MiB for the answers; six of them at once would
    // take 400 MiB and more.
    {"GzipBombsOnSeveralGroupsAtOnce", severalGroups,
     [] {
         return [bomb = std::make_shared<const std::string>(gzipBomb(80u << 20))](httplib::Response& res) {
             res.set_header("Content-Encoding", "gzip");
             res.set_content(*bomb, "application/octet-stream");
         };
     },
     phase2Failed + "Network error: HTTP GET http://127.0.0.1:", 200},
    {"EndlessChunkedBodiesOnSeveralGroupsAtOnce", severalGroups,
     [] { return stream(std::string(1 << 16, 'x'), std::chrono::milliseconds(0)); },
     phase2Failed + "Network error: HTTP GET http://127.0.0.1:", 200},
    {"AnAnswerStillBeingWrittenWhenTheRunEnds", R"(["starlink", "active"])",
     [] { return serve(manySets(1000)); }, "", 0, true},
    // Valid element sets, about 100 MiB in all across ten groups: the
    // download budget ends the sync, and memory stays bounded meanwhile.
    {"AHundredMiBOfElementSetsAcrossTheGroups", tenGroups, [] { return serve(setsOfAbout(10u << 20, 50000)); },
     phase2Failed + "Network error: ", 150, false, "passed their shared limit of 104857600 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Answers, SyncAnswerProgram, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
