/*
 * Spawns xclip to print the CLIPBOARD selection into a pipe, and calls the caller's `serve` on
 * every poll round so that an owner in this same process can answer. Output is gathered until
 * xclip closes the pipe or ten seconds pass, and only a clean zero exit yields the text.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Reads the X11 CLIPBOARD selection of $DISPLAY with xclip, as another
// client would, while `serve` answers the owner's side (the owner may be
// this very process). Null when xclip could not run or read nothing in time.
inline std::optional<std::string> readClipboardWithXclip(const std::function<void()>& serve,
                                                         const std::string& target = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::vector<std::string> args{"xclip", "-o", "-selection", "clipboard"};
    if (!target.empty()) args.insert(args.end(), {"-t", target});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
    // The parent then closes its write end; otherwise the read loop would never see end of file
    // after xclip exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string text;
    bool open = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open && std::chrono::steady_clock::now() < end) {
        serve();
        pollfd p{fds[0], POLLIN, 0};
        // The 10 ms poll keeps `serve` running while xclip is silent; a timeout or a poll error
        // just starts the next round.
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else open = false;
    }
    ::close(fds[0]);
    // A pipe still open means the deadline passed, and the kill lets waitpid return instead of
    // blocking.
    if (open) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (open || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace testsupport
