#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <fstream>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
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

// The account a child runs as where file modes must bind it (they do not bind root).
inline constexpr uid_t nobody = 65534;

// In a child about to exec: gives up root for `nobody`, groups included.
inline bool becomeNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0; }

// Whether a root process can start children as `nobody` (a container may
// lack the capability); a process that is not root runs them as itself.
inline bool canDropRoot() {
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(becomeNobody() ? 0 : 1);
    int status = 1;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts `program` with its standard output and error in `output`; -1 on
// failure. With `asNobody`, a root process starts it as `nobody`.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          std::vector<std::string> environment, const std::filesystem::path& output,
                          bool asNobody = false) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = output.string();
    if (asNobody && ::geteuid() == 0) {
        // posix_spawn cannot change the user: only calls safe after fork between it and exec.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || !becomeNobody()) ::_exit(127);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The child's exit status; -2 when a signal ended it; -1 when it had to be
// killed after `seconds`. `usage`, when given, receives what the child used
// (its peak memory, for one).
inline int waitForExit(pid_t pid, double seconds, rusage* usage = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::wait4(pid, &status, WNOHANG, usage) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, usage);
    return -1;
}

// Waits up to `seconds` for a line of the child's output that holds `text`.
// False when none came in time or the child ended without it; the child is
// not reaped, so waitForExit still gives its status.
inline bool waitForLine(const std::filesystem::path& output, const std::string& text, double seconds, pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        siginfo_t info{};
        const bool ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                           info.si_pid == pid;
        std::ifstream in(output, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) return true;
        if (ended || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace testsupport
