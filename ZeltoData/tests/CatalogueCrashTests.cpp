#include "ZeltoData/SyncEngine.hpp"

#include "GroupServer.hpp"

#include "Store/Records.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

using namespace zelto;
using namespace testsupport;
using G = SatelliteGroupDefinition;

namespace {

using Key = std::tuple<std::string, int64_t>;

std::map<Key, SatelliteRecord> table(SatelliteDatabase& db) {
    std::map<Key, SatelliteRecord> rows;
    for (auto& r : db.fetchAll()) rows.emplace(Key{r.groupID, r.noradID}, std::move(r));
    return rows;
}

// The first `count` element sets of a real group file.
std::vector<TLEElements> realSets(const std::string& group, std::size_t count) {
    auto all = TLEParser::parse(GroupServer::groupFile(group));
    if (all.size() > count) all.resize(count);
    return all;
}

// In a forked child: serves the real group files on loopback and syncs the
// big groups into the catalogue, then ends without running anything of the
// parent's (no test framework, no destructors of the parent's objects).
[[noreturn]] void syncInChild(const std::filesystem::path& catalogue) {
    int code = 0;
    try {
        GroupServer server;
        SatelliteDatabase database(catalogue);
        CelesTrakClient client(platform::net::get, server.base());
        SyncEngine engine(client, database, 21600);
        engine.sync({G::starlink, G::geostationary, G::weather});
    } catch (...) {
        code = 3;
    }
    ::_exit(code);
}

// Whether another process is inside a write transaction on the catalogue:
// it then holds the write lock, a byte SQLite locks in the log's index file
// ("-shm") from the transaction's start to its commit.
bool writeLockHeld(const std::filesystem::path& shm) {
    const int fd = ::open(shm.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 120;  // the write lock, first of the index's locks
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

// A sync killed outright while it writes leaves a catalogue that opens,
// passes the database's integrity check and still holds every row it held before;
// each group is either wholly rewritten or untouched.
TEST(CatalogueCrash, SyncKilledMidWriteLosesNothing) {
    const Date old = Date::now() - 7 * 24 * 3600.0; // stale: every group is synced again
    bool killedInsideATransaction = false;
    // The kill lands at several points after the first write began; on a
    // busy machine a kill may miss every transaction, so it is tried again
    // at once after the write began until one lands inside, a few times.
    constexpr int delays[] = {0, 10, 50};
    for (int attempt = 0; attempt < 3 || (!killedInsideATransaction && attempt < 8); ++attempt) {
        const int delayMs = attempt < 3 ? delays[attempt] : 0;
        SCOPED_TRACE("kill " + std::to_string(delayMs) + " ms after the write began");
        TempDir dir;
        const auto path = dir.path() / "satellites.sqlite";
        const auto wal = std::filesystem::path(path.string() + "-wal");
        const auto shm = std::filesystem::path(path.string() + "-shm");

        std::map<Key, SatelliteRecord> before;
        {
            SatelliteDatabase db(path);
            std::vector<SatelliteRecord> rows;
            for (const auto& e : realSets("starlink", 400)) rows.emplace_back(e, "starlink", old);
            for (const auto& e : realSets("weather", 40)) rows.emplace_back(e, "weather", old);
            // A group the sync does not touch, and a satellite the service no longer lists.
            rows.emplace_back(elements("KEEPSAT", 99001), "visual", old);
            rows.emplace_back(elements("GONE FROM SERVICE", 99002), "starlink", old);
            db.insertOrUpdate(rows);
            before = table(db);
        }
        ASSERT_FALSE(std::filesystem::exists(wal));  // the last connection folded it into the file

        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) syncInChild(path);

        // Wait for the child's first write transaction.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool writing = false;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (writeLockHeld(shm)) {
                writing = true;
                break;
            }
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the sync ended before it wrote";
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Still held just before the kill: the kill cuts a transaction short.
        killedInsideATransaction = killedInsideATransaction || writeLockHeld(shm);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing) << "the sync never started writing";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the sync finished before the kill (status " << status << ")";

        SatelliteDatabase db(path);
        const std::string integrity =
            db.dbQueue().read([](platform::store::Connection& c) {
                platform::store::Query check(c, "PRAGMA integrity_check");
                return check.step() ? check.row().text("integrity_check") : std::string("no answer");
            });
        EXPECT_EQ(integrity, "ok");
        const auto after = table(db);
        EXPECT_GE(after.size(), before.size());
        for (const auto& [key, row] : before) {
            const auto found = after.find(key);
            ASSERT_NE(found, after.end()) << std::get<0>(key) << " " << std::get<1>(key) << " was lost";
            EXPECT_EQ(found->second.line1, row.line1);
            EXPECT_EQ(found->second.line2, row.line2);
        }
        EXPECT_EQ(after.at(Key{"visual", 99001}).lastUpdated, before.at(Key{"visual", 99001}).lastUpdated);
        // All or nothing per group: the rows the service lists again carry
        // either the old stamp or, all of them, the sync's one.
        for (const std::string group : {"starlink", "weather"}) {
            std::set<double> stamps;
            for (const auto& [key, row] : after) {
                if (std::get<0>(key) == group && std::get<1>(key) < 99000) stamps.insert(row.lastUpdated.timeIntervalSinceReferenceDate);
            }
            EXPECT_EQ(stamps.size(), 1u) << group << " was half written";
        }
    }
    EXPECT_TRUE(killedInsideATransaction) << "no kill landed inside a write transaction";
}
