#pragma once

#include "Saver/Window.hpp"

#include "Log/SaidOnce.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::saver::host {

// The PNG stills of a headless run: one file per view and round, named
// "still-NNNN.png" (with several views "view<K>-still-NNNN.png"). Only the
// stills that were written are counted and reported; a folder that cannot
// be made or a still that cannot be written gets one log line, and the run
// goes on.
class Stills {
public:
    struct View {
        const OffscreenWindow* window;
        std::size_t number;  // 1, 2, ...; 0 for the only view
    };

    // Makes the folder (none asked for: empty).
    explicit Stills(std::string folder);

    // Whether stills are taken: a folder was asked for and is there.
    bool active() const { return usable_; }
    // One round: a still of each view that has shown a picture; a round
    // before any has, nothing (its number goes to the first that has).
    void write(const std::vector<View>& views);
    // "zelto-saver: N stills in FOLDER" on standard output, when a folder was asked for.
    void report() const;

private:
    std::string folder_;
    bool usable_ = false;
    int round_ = 0;
    int written_ = 0;
    // The views whose last still failed, by number: a failure of the same
    // view says nothing new until one of its stills is written again.
    log::SaidOnce failing_;
};

} // namespace platform::saver::host
