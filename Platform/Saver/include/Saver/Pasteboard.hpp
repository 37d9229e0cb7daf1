#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::saver {

class RunLoop;

// The general pasteboard: the X11 CLIPBOARD selection. Putting text on it
// makes this process the selection's owner; it then answers other clients'
// requests (from the run loop, or processEvents) until it exits or another
// client takes the selection. At exit, finish() hands the text to a
// clipboard manager when one runs, so that it outlives the process.
// Main thread only.
class Pasteboard {
public:
    // The process's pasteboard on $DISPLAY, opened on first use.
    static Pasteboard& general();

    Pasteboard();
    ~Pasteboard();
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // Forgets the text this process offers.
    void clearContents();
    // Offers the text as UTF-8; false when no display is reachable or the
    // server did not give us the selection.
    bool setString(const std::string& utf8);
    // The text this process offers while it owns the selection.
    std::optional<std::string> ownString() const;

    // Answers queued requests; the run loop calls it when the connection has
    // input (tests call it by hand). Returns the number of events handled.
    int processEvents();
    // The connection's descriptor, -1 before first use.
    int fd() const;

    // Hands the text to a running clipboard manager (waiting at most
    // `timeout` seconds for it), then closes the connection. The next
    // setString opens a new one.
    void finish(double timeout = 1.0);
    // finish() on the general pasteboard when it was ever used.
    static void finishGeneral(double timeout = 1.0);

private:
    struct State;
    bool open();
    std::unique_ptr<State> state_;
};

} // namespace platform::saver
