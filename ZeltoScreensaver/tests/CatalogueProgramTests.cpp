// zelto-saver on catalogues it did not write or cannot have to itself: each
// run starts, shows satellites, ends on its own clock, and keeps every file
// it cannot use next to the catalogue. Offline: the services point at a
// closed local port.
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/DamagedDatabase.hpp"
#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zelto::SatelliteDatabase;
using zelto::SatelliteRecord;

using testsupport::timeScale;

// The first `count` shipped element sets as "active" rows stamped now.
std::vector<SatelliteRecord> shippedRows(std::size_t count) {
    const auto path = fs::path(ZELTO_SAVER_PROGRAM).parent_path() / "Resources" / "ZeltoData" / "prebaked-active.tle";
    auto sets = zelto::TLEParser::parse(testsupport::readFile(path));
    if (sets.size() > count) sets.resize(count);
    std::vector<SatelliteRecord> rows;
    const zelto::Date now = zelto::Date::now();
    for (const auto& e : sets) rows.emplace_back(e, "active", now);
    return rows;
}

void writeCatalogue(const fs::path& file, std::size_t rows, const std::string& then = {}) {
    SatelliteDatabase db(file);
    db.seedIfEmpty(shippedRows(rows));
    if (!then.empty()) db.dbQueue().write([&](platform::store::Connection& c) { c.execute(then); });
}

// Holds the catalogue's write lock from another connection, as a second
// program in the middle of a long write would, until it goes.
class WriteLockHolder {
public:
    // `rollbackJournal`: the file is put back to the older journal first,
    // so the lock also keeps the program from switching it.
    WriteLockHolder(const fs::path& file, bool rollbackJournal) {
        std::promise<void> holding;
        auto held = holding.get_future();
        thread_ = std::thread([this, file, rollbackJournal, holding = std::move(holding)]() mutable {
            SatelliteDatabase db(file);
            if (rollbackJournal)
                db.dbQueue().read([](platform::store::Connection& c) { c.execute("PRAGMA journal_mode = DELETE"); });
            db.dbQueue().write([&](platform::store::Connection&) {
                holding.set_value();
                while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        });
        held.wait();
    }
    ~WriteLockHolder() {
        release_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> release_{false};
    std::thread thread_;
};

struct Expected {
    const char* logged;             // a line holding this text; empty: none expected
    const char* movedAs = nullptr;  // the reason in the moved file's name
    bool withLog = false;           // the moved file's "-wal" goes with it
};

struct Case {
    const char* what;
    // Lays out the catalogue; may return something that lives for the run.
    std::function<std::shared_ptr<void>(const fs::path& catalogue)> prepare;
    Expected expected;
    int programs = 1;
};

} // namespace

TEST(CatalogueProgram, EveryCatalogueStateStillShowsSatellites) {
    const auto garbage = [](const fs::path& file) {
        std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
        std::ofstream(file.string() + "-wal", std::ios::binary) << "a log of its own";
        return nullptr;
    };
    const auto damagedPage = [](const fs::path& file) {
        writeCatalogue(file, 2000);
        EXPECT_TRUE(testsupport::damageMiddlePage(file));
        return nullptr;
    };
    const auto foreign = [](const fs::path& file) {
        platform::store::DatabaseQueue(file).write([](platform::store::Connection& c) {
            c.execute("CREATE TABLE satellites (id INTEGER PRIMARY KEY, tle TEXT); INSERT INTO satellites VALUES (1, 'x')");
        });
        return nullptr;
    };
    const Case cases[] = {
        {"a file that is no database with a log", garbage, {"is damaged (", "damaged", true}},
        {"a database with a damaged page", damagedPage, {"is damaged (", "damaged"}},
        {"a satellites table of another layout", foreign, {"is of another layout (", "foreign"}},
        {"a pipe in the catalogue's place",
         [](const fs::path& file) {
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
             return nullptr;
         },
         {"is damaged (not a regular file)", "damaged"}},
        {"a link to a device in the catalogue's place",
         [](const fs::path& file) {
             fs::create_symlink("/dev/zero", file);
             return nullptr;
         },
         {"is damaged (not a regular file)", "damaged"}},
        {"a folder in the catalogue's place",
         [](const fs::path& file) {
             fs::create_directory(file);
             return nullptr;
         },
         {"is damaged (not a regular file)", "damaged"}},
        {"rows that do not decode",
         [](const fs::path& file) {
             writeCatalogue(file, 2000,
                            "UPDATE satellites SET noradID = 'n' || noradID WHERE rowid % 500 = 1; "
                            "UPDATE satellites SET epochDate = 'not a date' WHERE rowid % 500 = 2; "
                            "UPDATE satellites SET name = x'00ff' WHERE rowid % 500 = 3");
             return nullptr;
         },
         {"ZeltoDataManager: passed over "}},
        {"another program holding the write lock",
         [](const fs::path& file) {
             writeCatalogue(file, 2000);
             return std::make_shared<WriteLockHolder>(file, false);
         },
         {"ZeltoScreensaver: Phase 2 sync failed (cached data OK): "}},
        {"another program holding the lock of a file with the older journal",
         [](const fs::path& file) {
             writeCatalogue(file, 2000);
             return std::make_shared<WriteLockHolder>(file, true);
         },
         {"ZeltoScreensaver: Phase 2 sync failed (cached data OK): "}},
        {"two programs starting on one new catalogue", [](const fs::path&) { return nullptr; },
         {"ZeltoScreensaver: Phase 2 sync failed (cached data OK): "}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir home("zelto-catalogue");
        testsupport::prepareOfflineHome(home.path());
        const fs::path folder = home.path() / "data" / "ZeltoData";
        fs::create_directories(folder);
        const fs::path catalogue = folder / "satellites.sqlite";
        const auto keep = c.prepare(catalogue);
        std::error_code ec;
        // Only a file is read: a pipe would wait for a writer.
        const auto originalType = fs::symlink_status(catalogue, ec).type();
        const std::string original = originalType == fs::file_type::regular ? testsupport::readFile(catalogue) : std::string();

        std::vector<std::pair<pid_t, fs::path>> runs;
        const std::string seconds = std::to_string(static_cast<int>(std::ceil(4 * timeScale())));
        for (int i = 0; i < c.programs; ++i) {
            const fs::path output = home.path() / ("output" + std::to_string(i) + ".txt");
            runs.emplace_back(testsupport::spawnProgram(ZELTO_SAVER_PROGRAM,
                                                        {"--headless", "--size", "64x48", "--seconds", seconds},
                                                        testsupport::childEnvironment(home.path()), output),
                              output);
        }
        for (const auto& [pid, output] : runs) {
            ASSERT_GT(pid, 0);
            EXPECT_EQ(testsupport::waitForExit(pid, 60 * timeScale()), 0);
            const std::string text = testsupport::readFile(output);
            const auto loaded = testsupport::loadedSatellites(text);
            ASSERT_TRUE(loaded) << text;
            EXPECT_GT(*loaded, 0) << text;
            if (*c.expected.logged) {
                EXPECT_NE(text.find(c.expected.logged), std::string::npos) << text;
            }
        }

        // Nothing was deleted: a file moved aside keeps its bytes and its
        // log; a new catalogue stands in its place.
        std::vector<fs::path> moved;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("satellites.sqlite.", 0) == 0) moved.push_back(entry.path());
        EXPECT_TRUE(fs::exists(catalogue));
        if (c.expected.movedAs) {
            const std::regex name(std::string("satellites\\.sqlite\\.") + c.expected.movedAs + "-[0-9]{8}T[0-9]{6}Z");
            const auto file = std::find_if(moved.begin(), moved.end(), [&](const fs::path& p) {
                return std::regex_match(p.filename().string(), name);
            });
            ASSERT_NE(file, moved.end()) << ::testing::PrintToString(moved);
            EXPECT_EQ(fs::symlink_status(*file).type(), originalType);
            if (originalType == fs::file_type::regular) {
                EXPECT_EQ(testsupport::readFile(*file), original);
            }
            if (c.expected.withLog) {
                EXPECT_EQ(testsupport::readFile(file->string() + "-wal"), "a log of its own");
            }
            EXPECT_NE(testsupport::readFile(runs[0].second).find(file->string()), std::string::npos);
        } else {
            EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);
        }
    }
}
