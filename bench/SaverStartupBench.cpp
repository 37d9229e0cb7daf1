// Start-up and memory of the screen-saver program, run as a process of its
// own, offline (the services point at a closed local port), headless.
//
// Start-up: process start to the end of the first frame drawn with
// satellites, through zelto-startup-probe (zelto-saver plus one line at that
// frame), with a warm catalogue and on a first run that seeds it from the
// shipped set. Memory: resident size of zelto-saver sampled from /proc over
// a run at 1000x time warp (ZELTO_MEMORY_SECONDS, default 60).
#include "ResidentMemory.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path binFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A home of its own: settings with the services pointed at a closed port,
// empty data and cache folders. Removed with its content.
class Home {
public:
    explicit Home(double timeWarp = 0) {
        std::string pattern = (fs::temp_directory_path() / "zelto-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        fs::create_directories(root_ / "config");
        std::ofstream(root_ / "config" / "zelto-saver.json")
            << R"({"elementSetServiceAddress": "http://127.0.0.1:9", "productServiceAddress": "http://127.0.0.1:9"})";
        if (timeWarp > 0) {
            std::ofstream(root_ / "config" / "net.quillfen.zelto2026.screensaver.json")
                << "{\"TimeWarp\": " << static_cast<long>(timeWarp) << "}";
        }
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    std::vector<std::string> environment() const {
        return {"HOME=" + root_.string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                "XDG_DATA_HOME=" + (root_ / "data").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
                "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    }
    fs::path log() const { return root_ / "run.log"; }

private:
    fs::path root_;
};

// A child process with its standard output on a pipe; standard error to a log.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::string>& args, const Home& home) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, home.log().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<std::string> argStrings{program.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        const auto env = home.environment();
        std::vector<char*> argv, envp;
        for (auto& a : argStrings) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        started = Clock::now();
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) {
            ::close(out_);
            throw std::runtime_error("cannot start " + program.string());
        }
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output, or empty after the time limit or at its end.
    std::string readLine(double limitSeconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
        std::string line;
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            const int waitMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (::poll(&p, 1, std::max(waitMs, 1)) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line.push_back(c);
        }
        return {};
    }

    // Exit status after SIGTERM (or the child's own end), within the limit.
    int terminate(double limitSeconds) {
        ::kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t pid = -1;
    Clock::time_point started;

private:
    int out_ = -1;
};

// Seconds from process start to the first frame with satellites; the
// satellites drawn in `drawn`.
double timeToFirstFrame(const Home& home, long& drawn) {
    Child probe(binFolder() / "zelto-startup-probe", {"--headless"}, home);
    // Other lines may come first on standard output (the star catalogue's count).
    const std::string prefix = "first-frame-with-satellites ";
    const auto deadline = probe.started + std::chrono::seconds(120);
    std::string line;
    do {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        line = left > 0 ? probe.readLine(left) : std::string();
    } while (!line.empty() && line.rfind(prefix, 0) != 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - probe.started).count();
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("the probe drew no satellites; see its log");
    drawn = std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    probe.terminate(30);
    return seconds;
}

void BM_StartupWarmCatalogue(benchmark::State& state) {
    Home home;
    long drawn = 0;
    try {
        timeToFirstFrame(home, drawn); // seeds the catalogue
        for (auto _ : state) state.SetIterationTime(timeToFirstFrame(home, drawn));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["satellites"] = static_cast<double>(drawn);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartupWarmCatalogue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupFirstRunSeeding(benchmark::State& state) {
    long drawn = 0;
    try {
        for (auto _ : state) {
            Home home; // an empty data folder: the run seeds the catalogue
            state.SetIterationTime(timeToFirstFrame(home, drawn));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["satellites"] = static_cast<double>(drawn);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartupFirstRunSeeding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResidentMemoryAtWarp1000(benchmark::State& state) {
    double seconds = 60;
    if (const char* text = std::getenv("ZELTO_MEMORY_SECONDS")) seconds = std::max(10.0, std::strtod(text, nullptr));
    for (auto _ : state) {
        Home home(1000);
        try {
            // Seed first, so the sampled run is a normal warm start.
            long drawn = 0;
            timeToFirstFrame(home, drawn);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        Child saver(binFolder() / "zelto-saver", {"--headless", "--seconds", std::to_string(static_cast<long>(seconds))}, home);
        std::vector<std::pair<double, double>> samples; // (seconds, MB)
        while (true) {
            const double t = std::chrono::duration<double>(Clock::now() - saver.started).count();
            const double mb = bench::residentMiB(saver.pid);
            if (mb <= 0) break;
            samples.emplace_back(t, mb);
            int status = 0;
            if (::waitpid(saver.pid, &status, WNOHANG) == saver.pid) {
                saver.pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (saver.pid > 0) saver.terminate(30);
        // Growth: least-squares slope over the samples after a 20 s settling time.
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, maxMB = 0, settledMB = 0;
        for (const auto& [t, mb] : samples) {
            maxMB = std::max(maxMB, mb);
            if (t < std::min(20.0, seconds / 3)) continue;
            if (n == 0) settledMB = mb;
            n += 1, sx += t, sy += mb, sxx += t * t, sxy += t * mb;
        }
        const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
        state.counters["rss_max_MB"] = maxMB;
        state.counters["rss_settled_MB"] = settledMB;
        state.counters["rss_end_MB"] = samples.empty() ? 0 : samples.back().second;
        state.counters["growth_MB_per_min"] = slope * 60;
        state.counters["seconds"] = samples.empty() ? 0 : samples.back().first;
        state.counters["samples"] = static_cast<double>(samples.size());
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ResidentMemoryAtWarp1000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
