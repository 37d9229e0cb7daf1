#include "Saver/Pasteboard.hpp"

#include "TestSupport/ClipboardReader.hpp"
#include "TestSupport/Xvfb.hpp"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <cstdlib>

namespace platform::saver {
namespace {

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "no Xvfb";
        if (const char* old = std::getenv("DISPLAY")) previous = old;
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
    void TearDown() override {
        pasteboard.finish(0);
        if (previous.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", previous.c_str(), 1);
    }
    std::optional<std::string> read(const std::string& target = {}) {
        return testsupport::readClipboardWithXclip([this] { pasteboard.processEvents(); }, target);
    }

    testsupport::Xvfb xvfb;
    std::string previous;
    Pasteboard pasteboard;
};

TEST_F(PasteboardTest, AnotherClientReadsTheTextAsUtf8) {
    const std::string text = "FPS: 60  sats: 12\ncam: az=12.5° el=-3.0°\n── box ──";
    ASSERT_TRUE(pasteboard.setString(text));
    EXPECT_EQ(pasteboard.ownString(), text);
    const auto read = this->read();
    ASSERT_TRUE(read) << "xclip could not read the clipboard";
    EXPECT_EQ(*read, text);

    const auto targets = this->read("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos);

    // Replacing the text serves the new one.
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString("second"));
    EXPECT_EQ(this->read(), "second");
}

TEST_F(PasteboardTest, AnotherOwnerTakesTheSelectionAway) {
    ASSERT_TRUE(pasteboard.setString("ours"));
    Display* other = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(other, nullptr);
    const ::Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), window, CurrentTime);
    XSync(other, False);
    for (int i = 0; i < 200 && pasteboard.ownString(); ++i) {
        pasteboard.processEvents();
        usleep(5000);
    }
    EXPECT_FALSE(pasteboard.ownString());
    XCloseDisplay(other);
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
