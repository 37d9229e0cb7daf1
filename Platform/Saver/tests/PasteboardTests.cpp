/*
 * Exercises the X11 clipboard owner against a private Xvfb server. Each fixture test points
 * DISPLAY at that server, sets text on a Pasteboard and checks it from another client: the
 * xclip-based reader, a second Xlib connection that takes CLIPBOARD away, or a threaded fake
 * clipboard manager that asks for the text through SAVE_TARGETS. While any of these waits, the
 * test keeps calling the pasteboard's processEvents, because the pasteboard answers requests only
 * when its events are handled. The last test runs without the fixture and expects setString to
 * fail when the display cannot be opened.
 */
#include "Saver/Pasteboard.hpp"

#include "TestSupport/ClipboardReader.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform::saver {
namespace {

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty display name means no server could be started, so the test is skipped rather
        // than failed.
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        // An unset DISPLAY leaves previous empty, which TearDown reads as "unset it again".
        if (const char* old = std::getenv("DISPLAY")) previous = old;
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the pasteboard still has the Xvfb server it is
        // connected to.
        pasteboard.finish(0);
        if (previous.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", previous.c_str(), 1);
    }
    // An empty target leaves the reader to ask for its default format. The callback keeps the
    // pasteboard answering while the reader waits for a reply.
    std::optional<std::string> read(const std::string& target = {}) {
        return testsupport::readClipboardWithXclip([this] { pasteboard.processEvents(); }, target);
    }

    // Declared first, so it is destroyed last, after the pasteboard that talks to it.
    testsupport::Xvfb xvfb;
    std::string previous;
    Pasteboard pasteboard;
};

TEST_F(PasteboardTest, AnotherClientReadsTheTextAsUtf8) {
    // Degree signs, box-drawing characters and newlines only come back byte for byte if the text
    // travels as UTF-8 with no re-encoding.
    const std::string text = "FPS: 60  sats: 12\ncam: az=12.5° el=-3.0°\n── box ──";
    ASSERT_TRUE(pasteboard.setString(text));
    EXPECT_EQ(pasteboard.ownString(), text);
    const auto read = this->read();
    ASSERT_TRUE(read) << "xclip could not read the clipboard";
    EXPECT_EQ(*read, text);

    // TARGETS asks which formats are offered. The reply is searched as text for the UTF8_STRING
    // atom name.
    const auto targets = this->read("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos);

    // Replacing the text serves the new one.
    pasteboard.clearContents();
    // After clearContents, a new setString must be what the next reader gets.
    ASSERT_TRUE(pasteboard.setString("second"));
    EXPECT_EQ(this->read(), "second");
}

TEST_F(PasteboardTest, AnotherOwnerTakesTheSelectionAway) {
    ASSERT_TRUE(pasteboard.setString("ours"));
    // A second connection stands for another application taking the clipboard.
    Display* other = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(other, nullptr);
    const ::Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), window, CurrentTime);
    XSync(other, False);
    // Up to 200 rounds of 5 ms, about a second. Pumping events lets the pasteboard handle the loss
    // of the selection, and the loop ends as soon as ownString is empty.
    for (int i = 0; i < 200 && pasteboard.ownString(); ++i) {
        pasteboard.processEvents();
        usleep(5000);
    }
    EXPECT_FALSE(pasteboard.ownString());
    XCloseDisplay(other);
}

// A clipboard manager of the test's own: asked to save, it reads CLIPBOARD
// as UTF-8 and answers.
class FakeClipboardManager {
public:
    // Waits up to 500 × 5 ms = 2.5 s for the thread to claim CLIPBOARD_MANAGER. ready() reports
    // whether that happened, so the test can fail early.
    explicit FakeClipboardManager(const std::string& displayName) {
        thread_ = std::thread([this, displayName] { run(displayName); });
        for (int i = 0; i < 500 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeClipboardManager() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ready() const { return ready_; }
    // What it saved; call after the pasteboard's finish returned.
    std::string saved() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return saved_;
    }

private:
    // Runs on its own thread and its own display connection. It claims CLIPBOARD_MANAGER, turns a
    // SAVE_TARGETS request into a UTF-8 conversion of CLIPBOARD, then answers the requestor. It
    // gives up after 5 s or when stop_ is set.
    void run(const std::string& displayName) {
        Display* d = XOpenDisplay(displayName.c_str());
        if (d == nullptr) return;
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
        const Atom save = XInternAtom(d, "SAVE_TARGETS", False);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom property = XInternAtom(d, "ZELTO_TEST_SAVED", False);
        XSetSelectionOwner(d, manager, w, CurrentTime);
        XSync(d, False);
        // True only if the server confirms this window as owner.
        ready_ = XGetSelectionOwner(d, manager) == w;
        // Holds the SAVE_TARGETS request until the clipboard text arrives, so the reply can carry
        // its requestor, property and time.
        XSelectionRequestEvent pending{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            // Polls instead of blocking in XNextEvent, so stop_ and the deadline are checked at
            // least every 2 ms.
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest && e.xselectionrequest.selection == manager &&
                e.xselectionrequest.target == save) {
                pending = e.xselectionrequest;
                // Asks the CLIPBOARD owner, here the pasteboard, to write UTF8_STRING into the
                // test's property on w.
                XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
                XFlush(d);
            } else if (e.type == SelectionNotify && e.xselection.selection == clipboard) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                // A None property means the owner refused the conversion. The manager still
                // replies below, so the pasteboard is not left waiting.
                if (e.xselection.property != None &&
                    XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                                       &after, &data) == Success &&
                    data != nullptr) {
                    // items counts 8-bit items for this text, so it is the byte length.
                    saved_.assign(reinterpret_cast<char*>(data), items);
                    XFree(data);
                }
                // Echoes the requestor's property and time in the answer to its save request.
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = pending.requestor;
                reply.selection = manager;
                reply.target = save;
                reply.property = pending.property;
                reply.time = pending.time;
                XSendEvent(d, pending.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                XFlush(d);
            }
        }
        XCloseDisplay(d);
    }

    std::thread thread_;
    std::atomic<bool> ready_{false}, stop_{false};
    std::string saved_;
};

TEST_F(PasteboardTest, FinishHandsTheTextToAClipboardManager) {
    // The manager must own CLIPBOARD_MANAGER before the pasteboard's finish looks for it.
    FakeClipboardManager manager(xvfb.display());
    ASSERT_TRUE(manager.ready());
    ASSERT_TRUE(pasteboard.setString("kept after exit · 5°"));
    // saved() is read right after finish returns, so this only passes if finish waits for the
    // manager's reply.
    pasteboard.finish(3);
    EXPECT_EQ(manager.saved(), "kept after exit · 5°");
    // After handing the text over, the pasteboard no longer holds it.
    EXPECT_FALSE(pasteboard.ownString());
}

TEST(PasteboardWithoutDisplay, SetStringFails) {
    const char* old = std::getenv("DISPLAY");
    const std::string previous = old ? old : "";
    ::setenv("DISPLAY", ":none", 1);
    Pasteboard pasteboard;
    EXPECT_FALSE(pasteboard.setString("text"));
    EXPECT_FALSE(pasteboard.ownString());
    if (previous.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", previous.c_str(), 1);
}

} // namespace
} // namespace platform::saver
