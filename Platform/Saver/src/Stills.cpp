/*
 * Writes PNG stills of offscreen views, round by round, into a folder made at construction; if the
 * folder cannot be made, the object stays inactive after one log line. Each round first reads
 * every view's pixels. A round in which no view has drawn anything is skipped; otherwise the round
 * is numbered and one file is written per view that has a picture. Successes are counted for
 * report, and a view's failures are logged only until one of its stills is written again.
 */
#include "Stills.hpp"

#include "Saver/Host.hpp"

#include "Log/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform::saver::host {

Stills::Stills(std::string folder) : folder_(std::move(folder)) {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // create_directories reports no error when the path already exists, so a plain file at that
    // path is caught only by the is_directory test.
    if (!ec && !std::filesystem::is_directory(folder_, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        log::system("zelto-saver: cannot make the stills folder %s: %s; the run goes on without stills", folder_.c_str(),
                    ec.message().c_str());
        return;
    }
    usable_ = true;
}

void Stills::write(const std::vector<View>& views) {
    if (!usable_) return;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& view : views) pictures.push_back(view.window->readRGBA());
    // A round before any picture was shown takes no number: the numbers run on without gaps.
    if (std::all_of(pictures.begin(), pictures.end(), [](const auto& p) { return p.empty(); })) return;
    ++round_;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& view = views[i];
        const auto& pixels = pictures[i];
        if (pixels.empty()) continue;
        char name[64];
        // Example: in round 3 a lone view (number 0) gives "still-0003.png", and view 2 gives
        // "view2-still-0003.png".
        if (view.number == 0)
            std::snprintf(name, sizeof name, "still-%04d.png", round_);
        else
            std::snprintf(name, sizeof name, "view%zu-still-%04d.png", view.number, round_);
        const auto path = (std::filesystem::path(folder_) / name).string();
        const auto size = view.window->size();
        const std::string key = std::to_string(view.number);
        if (writePNG(path, static_cast<int>(size.width), static_cast<int>(size.height), pixels)) {
            ++written_;
            // A success clears the view's failure note, so its next failure is logged again.
            failing_.forget(key);
        } else if (failing_.first(key)) {
            log::system("zelto-saver: cannot write still %s: %s", path.c_str(), std::strerror(errno));
        }
    }
}

void Stills::report() const {
    if (!folder_.empty()) log::out("zelto-saver: %d stills in %s", written_, folder_.c_str());
}

} // namespace platform::saver::host
