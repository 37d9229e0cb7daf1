#pragma once

// File modes bind only a user without root's privileges: cases about files
// that cannot be written or searched run in a forked child that gives them up.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The user (and group) a child becomes when it gives up root: nobody.
inline constexpr uid_t normalUserId = 65534;
inline constexpr gid_t normalGroupId = 65534;

// A user that no other process runs as: none of the password file's, nor
// another test program's (it follows this process's id). A process limit
// (RLIMIT_NPROC counts every process and thread of a user) set for a child
// that runs as it counts that child's threads only.
inline uid_t loneUserId() { return 1000000 + static_cast<uid_t>(::getpid()); }

// Makes this process a normal user (`user`, in the normal group) for good
// when it runs as root (groups first, then group, then user: nothing of root
// is left). True when it now runs without root's privileges.
inline bool dropRoot(uid_t user = normalUserId) {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(normalGroupId) == 0 && ::setuid(user) == 0 && ::geteuid() != 0;
}

// Whether a child can run as a normal user: always, unless this process is
// root and cannot give up its rights (asked of a child of its own).
inline bool canRunAsNormalUser() {
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(dropRoot() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives `path` and everything under it to the normal user (or `user`), so
// that a normal-user child's home is its own (nothing to do unless this process is root).
inline void giveToNormalUser(const std::filesystem::path& path, uid_t user = normalUserId) {
    if (::geteuid() != 0) return;
    const auto give = [user](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), user, normalGroupId) != 0)
            throw std::filesystem::filesystem_error("cannot give away", p, std::error_code(errno, std::generic_category()));
    };
    give(path);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

// Runs `check` in a forked child that first gives up root, and gives back
// what it reported: "" when all held, else its description of what did not
// (an exception escaping `check` is reported with its text). None when root
// could not be given up: the caller skips. The files the child uses must be
// open to normalUserId. The child ends with _exit, running nothing of the parent's.
inline std::optional<std::string> runAsNormalUser(const std::function<std::string()>& check) {
    constexpr int cannotDropRoot = 77;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "cannot make a pipe";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "cannot fork";
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (!dropRoot()) ::_exit(cannotDropRoot);
        std::string report;
        try {
            report = check();
        } catch (const std::exception& error) {
            report = std::string("threw: ") + error.what();
        } catch (...) {
            report = "threw something that is no std::exception";
        }
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // A child that hangs is ended, so that the test fails with a word
    // instead of waiting for ctest's limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::string report;
    bool timedOut = false;
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd reader{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&reader, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ready > 0 ? ::read(fds[0], buffer, sizeof buffer) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) return report + "\nthe child did not end within five minutes";
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDropRoot) return std::nullopt;
    if (WIFSIGNALED(status)) return report + "\nthe child was ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return report + "\nthe child could not report";
    return report;
}

} // namespace testsupport
