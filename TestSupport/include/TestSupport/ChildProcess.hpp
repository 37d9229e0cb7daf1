#pragma once

#include "TestSupport/NormalUser.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <grp.h>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// This process's environment for a child program that must not see the
// user's display, folders or the listed variables: home and the XDG data and
// config folders are moved under `home`, then `extra` entries are added.
inline std::vector<std::string> childEnvironment(const std::filesystem::path& home,
                                                 const std::vector<std::string>& extra = {},
                                                 const std::vector<std::string>& alsoDrop = {}) {
    std::vector<std::string> drop{"DISPLAY=", "XSCREENSAVER_WINDOW=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "HOME="};
    drop.insert(drop.end(), alsoDrop.begin(), alsoDrop.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const auto& prefix : drop)
            if (entry.rfind(prefix, 0) == 0) keep = false;
        if (keep) env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Whether this build's code, the tests' and the programs' alike, runs under
// the address and undefined-behaviour sanitizers: it takes several times the
// processor time of a plain build, so bounds on work differ per build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// How much slower this build runs a child program (the sanitizer run sets
// ZELTO_TEST_TIME_SCALE): run lengths and time bounds stretch by it.
inline double timeScale() {
    double scale = 1;
    if (const char* text = std::getenv("ZELTO_TEST_TIME_SCALE")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && std::isfinite(value) && value >= 1 && value <= 20) scale = value;
    }
    return scale;
}

// How many satellites a saver's output says it loaded from its catalogue
// ("... loaded N satellites from local DB"); nothing without such a line.
inline std::optional<long long> loadedSatellites(const std::string& output) {
    static const std::regex loaded("ZeltoScreensaver: (Phase 1|Screenshot mode —) loaded ([0-9]+) satellites from local DB");
    std::smatch match;
    if (!std::regex_search(output, match, loaded)) return std::nullopt;
    return std::stoll(match[2]);
}

// Lays out the folders childEnvironment(home) points at, with the program's
// settings sending every web service to a closed local port: a child that
// stays offline.
inline void prepareOfflineHome(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data");
    std::ofstream(home / "config" / "zelto-saver.json")
        << R"({"elementSetServiceAddress": "http://127.0.0.1:9", "productServiceAddress": "http://127.0.0.1:9"})";
}

// The null-ended array exec takes, over `texts` (which must outlive it).
inline std::vector<char*> execArray(std::vector<std::string>& texts) {
    std::vector<char*> array;
    for (auto& text : texts) array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

// What a child changes about itself before the program starts.
struct ChildSetup {
    // Runs as a normal user, on whom file modes bind: root gives up its
    // rights for normalUserId (see canRunAsNormalUser); anyone else stays
    // who they are.
    bool asNormalUser = false;
    // Files grow to this many bytes at most, and a write past it fails
    // instead of ending the program (SIGXFSZ ignored): a full disk.
    std::optional<rlim_t> fileSizeLimit;

    bool changesAnything() const { return asNormalUser || fileSizeLimit; }
};

// Starts `program` with its standard output and error in `output`, set up
// as `setup` says; -1 on failure. A set-up child comes from a fork of its
// own: a program it cannot start ends it with status 127.
// Starts `program` with its standard output written to `output`, and its
// standard error to `errors`, or also to `output` when that is empty; -1 when
// it does not start.
inline pid_t spawnWithStreams(const std::string& program, const std::vector<char*>& argv,
                              const std::vector<char*>& envp, const std::filesystem::path& output,
                              const std::filesystem::path& errors) {
    const std::string out = output.string();
    const std::string err = errors.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          std::vector<std::string> environment, const std::filesystem::path& output,
                          const ChildSetup& setup = {}) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = execArray(args);
    const std::vector<char*> envp = execArray(environment);
    const std::string out = output.string();
    if (setup.changesAnything()) {
        // Between fork and exec only calls that allocate nothing: the test
        // process may run other threads.
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
        if (setup.asNormalUser && !dropRoot()) ::_exit(127);
        if (setup.fileSizeLimit) {
            const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return spawnWithStreams(program, argv, envp, output, {});
}

// Whether `output`, the file a child `pid` writes, shows a line holding
// `text` within `seconds`. Gives up as soon as the child has ended without
// it, and leaves the child's status to waitForExit.
inline bool waitForOutput(pid_t pid, const std::filesystem::path& output, std::string_view text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto shows = [&] {
        std::ifstream in(output, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    while (true) {
        siginfo_t info{};
        // Asked before the file is read, so that the last lines are read once the child has ended.
        const bool ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (shows()) return true;
        if (ended || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether the child has ended itself: its main thread has left (the kernel
// may still be tearing the process down, which on a loaded machine takes
// seconds of its own). An unreaped child's state is always there to read:
// none read is no end.
inline bool hasEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

// The child's exit status; -2 when a signal ended it; -1 when it had to be
// killed after `seconds`. `usage`, when given, receives what the child used
// (its peak memory, for one); `ended`, when it was seen to end itself.
inline int waitForExit(pid_t pid, double seconds, rusage* usage = nullptr,
                       std::chrono::steady_clock::time_point* ended = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool seen = false;
    const auto note = [&] {
        if (ended != nullptr && !seen) *ended = std::chrono::steady_clock::now();
        seen = true;
    };
    while (std::chrono::steady_clock::now() < end) {
        if (ended != nullptr && !seen && hasEnded(pid)) note();
        if (::wait4(pid, &status, WNOHANG, usage) == pid) {
            note();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(seen ? 20 : 2));
    }
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, usage);
    note();
    return -1;
}

// What a program run to its end wrote and how it ended.
struct ProgramRun {
    int status = -1;  // as waitForExit gives it; -1 also when it did not start
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// Runs `program` to its end, with its standard output and error kept apart in
// files under `folder`; killed after `seconds`.
inline ProgramRun runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, const std::filesystem::path& folder,
                           double seconds) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = execArray(args);
    const std::vector<char*> envp = execArray(environment);
    const auto out = folder / "stdout";
    const auto err = folder / "stderr";
    const pid_t pid = spawnWithStreams(program, argv, envp, out, err);
    ProgramRun run;
    if (pid < 0) return run;
    run.status = waitForExit(pid, seconds);
    const auto whole = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    run.out = whole(out);
    run.err = whole(err);
    return run;
}

} // namespace testsupport
