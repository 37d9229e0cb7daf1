// zelto-saver on catalogues it did not write or cannot have to itself: each
// run starts, shows satellites, ends at once on SIGTERM with status 0, keeps
// every file it cannot use next to the catalogue, and says in one line what
// it did. Offline: the services point at a closed local port.
#include "ZeltoData/SatelliteDatabase.hpp"
#include "ZeltoCore/TLEParser.hpp"

#include "Store/DatabaseQueue.hpp"
#include "Store/Records.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/DamagedDatabase.hpp"
#include "TestSupport/TempDir.hpp"

#include "AnotherProgram.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace store = platform::store;
using zelto::SatelliteDatabase;
using zelto::SatelliteRecord;

using testsupport::ChildSetup;
using testsupport::AnotherProgram;
using testsupport::timeScale;

constexpr auto untilAsked = store::DatabaseQueue::LogSwitch::whenAsked;

// The catalogues the fixtures write hold this many rows, a number the shipped
// sets never have: a run that shows it read the file.
constexpr long long storedCount = 1234;
// Stands for the number of shipped sets, which a run shows from a new
// catalogue or from memory.
constexpr long long theShippedSets = -1;

constexpr const char* phase1 = "ZeltoScreensaver: Phase 1 loaded ";
constexpr const char* phase2 = "ZeltoScreensaver: Phase 2 sync failed (cached data OK): ";
constexpr const char* inMemory = "; the catalogue stays in memory for this run";

const std::vector<zelto::TLEElements>& shippedSets() {
    static const auto sets = zelto::TLEParser::parse(testsupport::readFile(
        fs::path(ZELTO_SAVER_PROGRAM).parent_path() / "Resources" / "ZeltoData" / "prebaked-active.tle"));
    return sets;
}

// The first `count` shipped element sets as "active" rows stamped now.
std::vector<SatelliteRecord> shippedRows(std::size_t count) {
    std::vector<SatelliteRecord> rows;
    const zelto::Date now = zelto::Date::now();
    for (const auto& e : shippedSets()) {
        if (rows.size() == count) break;
        rows.emplace_back(e, "active", now);
    }
    return rows;
}

// A catalogue as the program writes it, with `rows` rows, then changed by `then`.
void writeCatalogue(const fs::path& file, std::size_t rows, const std::string& then = {}) {
    SatelliteDatabase db(file);
    db.seedIfEmpty(shippedRows(rows));
    if (!then.empty()) db.dbQueue().write([&](store::Connection& c) { c.execute(then); });
}

// Runs `sql` outside a transaction on a connection of its own, closed on
// return; the file keeps its journal.
void onFile(const fs::path& file, const std::string& sql) {
    store::DatabaseQueue(file, untilAsked).read([&](store::Connection& c) { c.execute(sql); });
}

// A pragma's first value as text ("journal_mode", "integrity_check").
std::string pragma(const fs::path& file, const std::string& name) {
    return store::DatabaseQueue(file, untilAsked).read([&](store::Connection& c) {
        store::Query query(c, "SELECT CAST(" + name + " AS TEXT) AS value FROM pragma_" + name + "()");
        return query.step() ? query.row().text("value") : std::string("no value");
    });
}

// Our "satellites" table as SQL text, with the NORAD number declared as
// `noradType` and `tail` closing the column list.
std::string satellitesTable(const std::string& noradType = "INTEGER",
                            const std::string& tail = ", PRIMARY KEY (noradID, groupID)") {
    return "CREATE TABLE satellites (noradID " + noradType +
           " NOT NULL, name TEXT NOT NULL, line1 TEXT NOT NULL, line2 TEXT NOT NULL, "
           "epochDate DATETIME NOT NULL, inclination DOUBLE NOT NULL, raan DOUBLE NOT NULL, "
           "eccentricity DOUBLE NOT NULL, argOfPerigee DOUBLE NOT NULL, meanAnomaly DOUBLE NOT NULL, "
           "meanMotion DOUBLE NOT NULL, bstar DOUBLE NOT NULL, epochYear INTEGER NOT NULL, epochDay DOUBLE NOT NULL, "
           "groupID TEXT NOT NULL, lastUpdated DATETIME NOT NULL" +
           tail + ")";
}

// A catalogue as an older build left it: a rollback journal, 4 KiB pages,
// our table, indexes and bookkeeping, and `storedCount` rows.
void writeOlderCatalogue(const fs::path& file) {
    {
        store::DatabaseQueue queue(file, untilAsked);
        queue.read([](store::Connection& c) { c.execute("PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE"); });
        queue.write([](store::Connection& c) {
            c.execute(satellitesTable() +
                      "; CREATE INDEX idx_satellites_groupID ON satellites (groupID)"
                      "; CREATE INDEX idx_satellites_name ON satellites (name)"
                      "; CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY)"
                      "; INSERT INTO store_migrations VALUES ('v1_createSatellites')");
            store::save(c, shippedRows(storedCount));
        });
    }
    EXPECT_EQ(pragma(file, "page_size"), "4096");
    EXPECT_EQ(pragma(file, "journal_mode"), "delete");
}

// A catalogue whose groupID index disagrees with its table: the index still
// files every row under "x", the table under "active". The quick check
// passes; a read by group finds nothing.
void writeCatalogueWithStaleIndex(const fs::path& file) {
    writeCatalogue(file, storedCount, "UPDATE satellites SET groupID = 'x'");
    onFile(file, "PRAGMA journal_mode = DELETE");
    const std::string index = "idx_satellites_groupID";
    std::string entry;
    store::DatabaseQueue(file, untilAsked).read([&](store::Connection& c) {
        {
            store::Query row(c, "SELECT rootpage, quote(sql) AS sql FROM sqlite_master WHERE name = '" + index + "'");
            ASSERT_TRUE(row.step());
            entry = "'index', '" + index + "', 'satellites', " + std::to_string(row.row().int64("rootpage")) + ", " +
                    row.row().text("sql");
        }
        c.execute("PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = '" + index + "'");
    });
    onFile(file, "UPDATE satellites SET groupID = 'active'");
    onFile(file, "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES (" + entry + ")");
    EXPECT_EQ(pragma(file, "quick_check"), "ok");
    store::DatabaseQueue(file, untilAsked).read([](store::Connection& c) {
        EXPECT_EQ(store::count(c, "satellites", {store::Condition::equals("groupID", std::string("active"))}), 0);
    });
}

// Every entry of a folder by name: its kind, and its size and a digest of its
// bytes (a file) or what it leads to (a link).
std::map<std::string, std::string> entriesOf(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto type = entry.symlink_status().type();
        std::string seen;
        if (type == fs::file_type::symlink) {
            seen = "link to " + fs::read_symlink(entry.path()).string();
        } else if (type == fs::file_type::regular) {
            const std::string bytes = testsupport::readFile(entry.path());
            seen = "file of " + std::to_string(bytes.size()) + " bytes, digest " +
                   std::to_string(std::hash<std::string>{}(bytes));
        } else {
            seen = "kind " + std::to_string(static_cast<int>(type));
        }
        entries[entry.path().filename().string()] = seen;
    }
    return entries;
}

// The files moved aside next to the catalogue.
std::vector<fs::path> movedAside(const fs::path& catalogue) {
    std::vector<fs::path> moved;
    const std::string prefix = catalogue.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(catalogue.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) moved.push_back(entry.path());
    return moved;
}

struct Run {
    fs::path outputFile;
    std::string output;
};

// Starts `programs` runs side by side in `home`, waits until each says
// `awaited` (within `awaitWithin` seconds, scaled), then ends each with
// SIGTERM: each must end with status 0 within `endWithin` seconds (scaled).
// A long --seconds is only a safety net.
std::vector<Run> runSavers(const fs::path& home, const std::string& label, int programs, const ChildSetup& setup,
                           const std::string& awaited, double awaitWithin = 60, double endWithin = 5) {
    const std::string safetyNet = std::to_string(static_cast<int>(std::ceil(120 * timeScale())));
    std::vector<std::pair<pid_t, Run>> runs;
    for (int i = 0; i < programs; ++i) {
        const fs::path output = home / (label + "-" + std::to_string(i) + ".txt");
        const pid_t pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM,
                                                    {"--headless", "--size", "64x48", "--seconds", safetyNet},
                                                    testsupport::childEnvironment(home), output, setup);
        EXPECT_GT(pid, 0);
        runs.push_back({pid, Run{output, {}}});
    }
    for (const auto& [pid, run] : runs) {
        if (pid > 0) {
            EXPECT_TRUE(testsupport::waitForOutput(pid, run.outputFile, awaited, awaitWithin * timeScale()))
                << "no \"" << awaited << "\" in time:\n" << testsupport::readFile(run.outputFile);
        }
    }
    std::vector<Run> ended;
    for (auto& [pid, run] : runs) {
        if (pid > 0) {
            const auto stop = std::chrono::steady_clock::now();
            ::kill(pid, SIGTERM);
            // Timed to the program's own end, not the kernel's teardown after it.
            std::chrono::steady_clock::time_point endedAt;
            EXPECT_EQ(testsupport::waitForExit(pid, 30 * timeScale(), nullptr, &endedAt), 0);
            const std::chrono::duration<double> took = endedAt - stop;
            EXPECT_LE(took.count(), endWithin * timeScale()) << "SIGTERM took this long to end the run";
        }
        run.output = testsupport::readFile(run.outputFile);
        ended.push_back(std::move(run));
    }
    return ended;
}

// Where the expected lines name the catalogue's path.
std::string withPath(std::string text, const fs::path& catalogue) {
    static const std::string mark = "{catalogue}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + catalogue.string().size()))
        text.replace(at, mark.size(), catalogue.string());
    return text;
}

using Prepare = std::function<std::shared_ptr<void>(const fs::path& catalogue)>;
using Check = std::function<void(const fs::path& home, const fs::path& catalogue)>;

struct Case {
    std::string name;
    // Lays out the catalogue; may return something that lives for the run.
    Prepare prepare;
    // How many satellites each run shows: a number, storedCount or theShippedSets.
    long long loaded = theShippedSets;
    // A line holding this text ({catalogue} stands for its path); empty: none expected.
    std::string logged;
    // Whether the run says its catalogue stays in memory.
    bool fromMemory = false;
    // The reason in the moved file's name; none: nothing is moved.
    const char* movedAs = nullptr;
    // The moved file's "-wal" goes with it.
    bool withLog = false;
    // The catalogue's folder ends as it was: every entry and its bytes.
    bool untouched = false;
    // The catalogue file ends as it was, byte for byte.
    bool keepsItsBytes = false;
    int programs = 1;
    // Of runs that start together, all but one may find the file held by
    // another (one that is still filling it, on a slow machine) and show the
    // shipped sets from memory, saying so.
    bool othersMayFindItHeld = false;
    // Made so after the home is given to the run's user (file modes).
    std::function<void(const fs::path& catalogue)> lockDown;
    ChildSetup setup;
    // Ended right after the Phase 1 line, which must come within 10 s (the
    // old wait for a held file alone took that long); the end then comes as
    // soon as for any other stop.
    bool endsAfterPhase1 = false;
    // Further checks, once the run ended.
    Check then;

    Case(std::string name, Prepare prepare) : name(std::move(name)), prepare(std::move(prepare)) {}
    Case& showing(long long count) { return loaded = count, *this; }
    Case& saying(std::string text) { return logged = std::move(text), *this; }
    Case& stayingInMemory() { return fromMemory = true, *this; }
    Case& movingAside(const char* reason) { return movedAs = reason, *this; }
    Case& withItsLog() { return withLog = true, *this; }
    Case& leavingItsFolderAsItWas() { return untouched = true, *this; }
    Case& leavingItsBytes() { return keepsItsBytes = true, *this; }
    Case& runTwiceAtOnce() { return programs = 2, othersMayFindItHeld = true, *this; }
    Case& madeSo(std::function<void(const fs::path&)> change) { return lockDown = std::move(change), *this; }
    Case& asNormalUser() { return setup.asNormalUser = true, *this; }
    Case& withFileSizeLimit(rlim_t bytes) { return setup.fileSizeLimit = bytes, *this; }
    Case& endedAfterPhase1() { return endsAfterPhase1 = true, *this; }
    Case& thenChecking(Check check) { return then = std::move(check), *this; }
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

Prepare nothing() {
    return [](const fs::path&) { return nullptr; };
}

Prepare catalogueThen(std::size_t rows, std::string then) {
    return [rows, then](const fs::path& file) {
        writeCatalogue(file, rows, then);
        return nullptr;
    };
}

Prepare heldBy(AnotherProgram::Holds holds) {
    return [holds](const fs::path& file) {
        writeCatalogue(file, storedCount);
        return std::make_shared<AnotherProgram>(file, holds);
    };
}

Prepare linkInItsPlace(const char* target) {
    return [target](const fs::path& file) {
        fs::create_symlink(target, file);
        return nullptr;
    };
}

void readOnlyFile(const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); }

void readOnlyFolder(const fs::path& file) {
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// Tables that reads and saves cannot rely on, each made from a catalogue of
// the program's own with its rows (or none).
std::vector<Case> foreignLayouts() {
    const std::string moveRows = "ALTER TABLE satellites RENAME TO kept; ";
    struct Layout {
        const char* name;
        std::string sql;
        const char* finding;
    };
    const Layout layouts[] = {
        {"NoradIDDeclaredText",
         moveRows + satellitesTable("TEXT") + "; INSERT INTO satellites SELECT * FROM kept; DROP TABLE kept",
         "table \"satellites\" declares noradID as TEXT, not as INTEGER"},
        {"NoUniqueKey",
         moveRows + satellitesTable("INTEGER", "") + "; INSERT INTO satellites SELECT * FROM kept; DROP TABLE kept",
         "table \"satellites\" has no unique key on (\"noradID\", \"groupID\")"},
        {"RequiredColumnOfItsOwn",
         moveRows + satellitesTable("INTEGER", ", owner TEXT NOT NULL, PRIMARY KEY (noradID, groupID)") +
             "; INSERT INTO satellites SELECT *, 'someone' FROM kept; DROP TABLE kept",
         "table \"satellites\" requires owner, which saves do not fill"},
        {"ViewOfThatName", moveRows + "CREATE VIEW satellites AS SELECT * FROM kept", "\"satellites\" is not a table"},
        // Its rows, if any, stay under another name.
        {"TableMissingThoughMigrated", moveRows + "CREATE TABLE others (id INTEGER)",
         "table \"satellites\" is missing, though its migration is recorded"},
    };
    std::vector<Case> cases;
    for (const auto& layout : layouts)
        for (const std::size_t rows : {std::size_t{0}, std::size_t{storedCount}})
            cases.push_back(Case(std::string("Foreign") + layout.name + (rows == 0 ? "Empty" : "WithRows"),
                                 catalogueThen(rows, layout.sql))
                                .saying("ZeltoDataManager: catalogue {catalogue} is of another layout (" +
                                        std::string(layout.finding) + "); moved it to ")
                                .movingAside("foreign"));
    return cases;
}

std::vector<Case> allCases() {
    using Holds = AnotherProgram::Holds;
    const std::string initFailed = "ZeltoScreensaver: ZeltoDataManager init failed: ";
    const Prepare olderCatalogue = [](const fs::path& file) {
        writeOlderCatalogue(file);
        return nullptr;
    };
    std::vector<Case> cases = {
        Case("NoDatabaseWithALogOfItsOwn",
             [](const fs::path& file) {
                 std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
                 std::ofstream(file.string() + "-wal", std::ios::binary) << "a log of its own";
                 return nullptr;
             })
            .saying("ZeltoDataManager: catalogue {catalogue} is damaged (")
            .movingAside("damaged")
            .withItsLog(),
        Case("DamagedPage",
             [](const fs::path& file) {
                 writeCatalogue(file, 2000);
                 EXPECT_TRUE(testsupport::damageMiddlePage(file));
                 return nullptr;
             })
            .saying("ZeltoDataManager: catalogue {catalogue} is damaged (")
            .movingAside("damaged"),
        Case("TableOfAnotherLayout",
             [](const fs::path& file) {
                 store::DatabaseQueue(file).write([](store::Connection& c) {
                     c.execute("CREATE TABLE satellites (id INTEGER PRIMARY KEY, tle TEXT); INSERT INTO satellites VALUES (1, 'x')");
                 });
                 return nullptr;
             })
            .saying("ZeltoDataManager: catalogue {catalogue} is of another layout (")
            .movingAside("foreign"),
        Case("PipeInItsPlace",
             [](const fs::path& file) {
                 EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
                 return nullptr;
             })
            .saying("is damaged (not a regular file)")
            .movingAside("damaged"),
        Case("LinkToADeviceInItsPlace", linkInItsPlace("/dev/zero")).saying("is damaged (not a regular file)").movingAside("damaged"),
        Case("FolderInItsPlace",
             [](const fs::path& file) {
                 fs::create_directory(file);
                 return nullptr;
             })
            .saying("is damaged (not a regular file)")
            .movingAside("damaged"),
        // Four rows each with a NORAD number, an epoch and a name that do not decode.
        Case("RowsThatDoNotDecode", catalogueThen(2000, "UPDATE satellites SET noradID = 'n' || noradID WHERE rowid % 500 = 1; "
                                                        "UPDATE satellites SET epochDate = 'not a date' WHERE rowid % 500 = 2; "
                                                        "UPDATE satellites SET name = x'00ff' WHERE rowid % 500 = 3"))
            .showing(2000 - 12)
            .saying("ZeltoDataManager: passed over 12 catalogue rows that do not decode"),
        Case("WriteLockHeldElsewhere", heldBy(Holds::writeLock)).showing(storedCount).saying(phase2),
        Case("OlderJournalLockHeldElsewhere", heldBy(Holds::writeLockOfOlderJournal)).showing(storedCount).saying(phase2),
        Case("TwoProgramsOnANewCatalogue", nothing())
            .saying(phase2)
            .runTwiceAtOnce()
            .thenChecking([](const fs::path&, const fs::path& catalogue) {
                // Filled once, whoever filled it.
                EXPECT_EQ(pragma(catalogue, "integrity_check"), "ok");
                store::DatabaseQueue(catalogue, untilAsked).read([](store::Connection& c) {
                    EXPECT_EQ(store::count(c, "satellites"), static_cast<int64_t>(shippedSets().size()));
                });
            }),

        Case("OlderCatalogue", olderCatalogue).showing(storedCount).thenChecking([](const fs::path&, const fs::path& catalogue) {
            EXPECT_EQ(pragma(catalogue, "journal_mode"), "wal");
            EXPECT_EQ(pragma(catalogue, "integrity_check"), "ok");
        }),
        Case("OlderCatalogueFileReadOnly", olderCatalogue)
            .showing(storedCount)
            .leavingItsFolderAsItWas()
            .madeSo(readOnlyFile)
            .asNormalUser(),
        Case("OlderCatalogueFolderReadOnly", olderCatalogue)
            .showing(storedCount)
            .leavingItsFolderAsItWas()
            .madeSo(readOnlyFolder)
            .asNormalUser(),
        Case("WriteAheadCatalogueFolderReadOnlyWithoutLog", catalogueThen(storedCount, {}))
            .showing(storedCount)
            .leavingItsFolderAsItWas()
            .madeSo(readOnlyFolder)
            .asNormalUser(),
        // Reading the log takes its index beside it: the folder may gain an
        // empty "-wal" and a "-shm".
        Case("EmptyCatalogueReadOnly", catalogueThen(0, {}))
            .saying(initFailed + "Failed to seed the catalogue at {catalogue}: it can only be read and holds no rows" + inMemory)
            .stayingInMemory()
            .leavingItsBytes()
            .madeSo(readOnlyFile)
            .asNormalUser(),
        // The seed's write fails; the next run, with room, seeds the file it left.
        Case("FullDiskOnFirstRun", nothing())
            .saying(initFailed + "Failed to seed the catalogue at {catalogue}: disk I/O error" + inMemory)
            .stayingInMemory()
            .withFileSizeLimit(2'000'000)
            .thenChecking([](const fs::path& home, const fs::path& catalogue) {
                EXPECT_TRUE(fs::is_regular_file(catalogue)) << "the partial file is left";
                const auto next = runSavers(home, "next", 1, {}, phase2);
                EXPECT_EQ(testsupport::loadedSatellites(next[0].output), static_cast<long long>(shippedSets().size()))
                    << next[0].output;
                EXPECT_EQ(next[0].output.find(inMemory), std::string::npos) << next[0].output;
                EXPECT_TRUE(movedAside(catalogue).empty()) << ::testing::PrintToString(movedAside(catalogue));
            }),
        Case("IndexThatDisagreesWithItsTable",
             [](const fs::path& file) {
                 writeCatalogueWithStaleIndex(file);
                 return nullptr;
             })
            .saying("ZeltoDataManager: catalogue {catalogue} is damaged (integrity check: row 1 missing from index "
                    "idx_satellites_groupID); moved it to ")
            .movingAside("damaged"),
        Case("HeldInExclusiveLockingMode", heldBy(Holds::fileExclusively))
            .saying(initFailed + "catalogue {catalogue} is held by another program: database is locked" + inMemory)
            .stayingInMemory()
            .leavingItsFolderAsItWas()
            .endedAfterPhase1(),
        Case("DanglingLinkInItsPlace", linkInItsPlace("gone.sqlite"))
            .saying(initFailed + "cannot read {catalogue}: No such file or directory" + inMemory)
            .stayingInMemory()
            .leavingItsFolderAsItWas(),
        Case("LinkLoopInItsPlace", linkInItsPlace("satellites.sqlite"))
            .saying(initFailed + "cannot read {catalogue}: Too many levels of symbolic links" + inMemory)
            .stayingInMemory()
            .leavingItsFolderAsItWas(),
    };
    for (auto& c : foreignLayouts()) cases.push_back(std::move(c));
    return cases;
}

class CatalogueProgram : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(CatalogueProgram, StillShowsSatellites) {
    const Case& c = GetParam();
    if (c.setup.asNormalUser && !testsupport::canRunAsNormalUser()) GTEST_SKIP() << "root cannot give up its rights here";
    testsupport::TempDir home("zelto-catalogue");
    testsupport::prepareOfflineHome(home.path());
    const fs::path folder = home.path() / "data" / "ZeltoData";
    fs::create_directories(folder);
    const fs::path catalogue = folder / "satellites.sqlite";
    // The temporary home can go again, however the case ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> writableAgain(&folder, [](const fs::path* f) {
        std::error_code ignored;
        fs::permissions(*f, fs::perms::owner_all, fs::perm_options::add, ignored);
    });
    const auto keep = c.prepare(catalogue);
    ASSERT_FALSE(HasFailure()) << "the catalogue was not laid out";
    if (c.setup.asNormalUser) testsupport::giveToNormalUser(home.path());
    if (c.lockDown) c.lockDown(catalogue);
    std::error_code ec;
    // Only a file is read: a pipe would wait for a writer.
    const auto originalType = fs::symlink_status(catalogue, ec).type();
    const std::string original = originalType == fs::file_type::regular ? testsupport::readFile(catalogue) : std::string();
    const auto before = c.untouched ? entriesOf(folder) : std::map<std::string, std::string>();

    const auto runs = c.endsAfterPhase1 ? runSavers(home.path(), "output", c.programs, c.setup, phase1, 60, 3)
                                        : runSavers(home.path(), "output", c.programs, c.setup, phase2);
    const long long expectedCount = c.loaded == theShippedSets ? static_cast<long long>(shippedSets().size()) : c.loaded;
    int heldOff = 0;
    for (const auto& run : runs) {
        EXPECT_EQ(testsupport::loadedSatellites(run.output), expectedCount) << run.output;
        if (!c.logged.empty()) {
            EXPECT_NE(run.output.find(withPath(c.logged, catalogue)), std::string::npos) << run.output;
        }
        const bool saysInMemory = run.output.find(inMemory) != std::string::npos;
        if (c.othersMayFindItHeld && saysInMemory && !c.fromMemory) {
            ++heldOff;
            EXPECT_NE(run.output.find(withPath("catalogue {catalogue} is held by another program: ", catalogue)),
                      std::string::npos)
                << run.output;
            continue;
        }
        EXPECT_EQ(saysInMemory, c.fromMemory) << run.output;
    }
    EXPECT_LT(heldOff, c.programs) << "one of the runs that start together uses the file";

    // Nothing was deleted: a file moved aside keeps its bytes and its log;
    // a new catalogue stands in its place.
    EXPECT_TRUE(fs::exists(fs::symlink_status(catalogue, ec)));
    const auto moved = movedAside(catalogue);
    if (c.movedAs) {
        const std::regex name(std::string("satellites\\.sqlite\\.") + c.movedAs + "-[0-9]{8}T[0-9]{6}Z");
        const auto file = std::find_if(moved.begin(), moved.end(), [&](const fs::path& p) {
            return std::regex_match(p.filename().string(), name);
        });
        ASSERT_NE(file, moved.end()) << ::testing::PrintToString(moved);
        EXPECT_EQ(fs::symlink_status(*file).type(), originalType);
        if (originalType == fs::file_type::regular) {
            EXPECT_TRUE(testsupport::readFile(*file) == original) << "the moved file lost its bytes";
        }
        if (c.withLog) {
            EXPECT_EQ(testsupport::readFile(file->string() + "-wal"), "a log of its own");
        }
        EXPECT_NE(runs[0].output.find(file->string()), std::string::npos);
    } else {
        EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);
    }
    if (c.untouched) {
        EXPECT_EQ(entriesOf(folder), before);
    }
    if (c.keepsItsBytes) {
        EXPECT_TRUE(testsupport::readFile(catalogue) == original) << "the catalogue's bytes changed";
    }
    if (c.then) c.then(home.path(), catalogue);
}

INSTANTIATE_TEST_SUITE_P(States, CatalogueProgram, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

namespace {

// A moment of a start that moves a damaged catalogue and its companions
// aside and seeds a new one: the folder event at which the stop comes.
struct Moment {
    const char* name;
    std::uint32_t event;  // IN_MOVED_FROM or IN_CREATE
    const char* entry;    // of this name in the catalogue's folder
};

std::ostream& operator<<(std::ostream& out, const Moment& m) { return out << m.name; }

class StopDuringSetAside : public ::testing::TestWithParam<Moment> {};

// Waits for `event` on `entry` in the folder `watch` reports on; false after `seconds`.
bool awaitEvent(int watch, std::uint32_t event, const std::string& entry, double seconds) {
    alignas(inotify_event) char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 20) != 1) continue;
        const auto got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & event) != 0 && e->len > 0 && entry == e->name) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

} // namespace

// A stop signal at any moment of the set-aside leaves the damaged file and
// its companions together, under the old name or the new, and no temporary
// file anywhere.
TEST_P(StopDuringSetAside, KeepsTheFileWithItsCompanionsAndNoTemporaryFile) {
    const Moment& moment = GetParam();
    testsupport::TempDir home("zelto-set-aside");
    testsupport::prepareOfflineHome(home.path());
    const fs::path folder = home.path() / "data" / "ZeltoData";
    fs::create_directories(folder);
    const fs::path catalogue = folder / "satellites.sqlite";
    const std::map<std::string, std::string> kept{{"", std::string(8192, 'x')},
                                                  {"-wal", "a log of its own"},
                                                  {"-journal", "a journal of its own"}};
    for (const auto& [suffix, bytes] : kept) std::ofstream(catalogue.string() + suffix, std::ios::binary) << bytes;

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const std::unique_ptr<const int, void (*)(const int*)> closeWatch(&watch, [](const int* fd) { ::close(*fd); });
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_FROM | IN_CREATE), 0);

    const fs::path output = home.path() / "output.txt";
    const pid_t pid = testsupport::spawnProgram(ZELTO_SAVER_PROGRAM, {"--headless", "--size", "64x48", "--seconds", "60"},
                                                testsupport::childEnvironment(home.path()), output);
    ASSERT_GT(pid, 0);
    const bool seen = awaitEvent(watch, moment.event, moment.entry, 60 * timeScale());
    ::kill(pid, SIGTERM);
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(seen) << "the start never came to " << moment.entry;
    // Timed to the program's own end, not the kernel's teardown after it.
    std::chrono::steady_clock::time_point ended;
    EXPECT_EQ(testsupport::waitForExit(pid, 30 * timeScale(), nullptr, &ended), 0) << testsupport::readFile(output);
    const std::chrono::duration<double> took = ended - stop;
    EXPECT_LE(took.count(), 3 * timeScale()) << "SIGTERM took this long to end the run";

    // The damaged file is in one place, its companions beside it.
    std::vector<fs::path> holders;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && testsupport::readFile(entry.path()) == kept.at("")) holders.push_back(entry.path());
    ASSERT_EQ(holders.size(), 1u) << ::testing::PrintToString(entriesOf(folder));
    for (const auto& [suffix, bytes] : kept) {
        EXPECT_EQ(testsupport::readFile(holders[0].string() + suffix), bytes) << suffix << " left its file";
    }
    static const std::regex temporary(R"(\..*\.[A-Za-z0-9]{6})");
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), temporary)) << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringSetAside,
                         ::testing::Values(Moment{"AtTheLogsMove", IN_MOVED_FROM, "satellites.sqlite-wal"},
                                           Moment{"AtTheJournalsMove", IN_MOVED_FROM, "satellites.sqlite-journal"},
                                           Moment{"AtTheFilesMove", IN_MOVED_FROM, "satellites.sqlite"},
                                           Moment{"AtTheNewCatalogue", IN_CREATE, "satellites.sqlite"},
                                           Moment{"AtTheSeedsJournal", IN_CREATE, "satellites.sqlite-journal"}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });
