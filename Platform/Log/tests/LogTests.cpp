#include "Log/Log.hpp"

#include <gtest/gtest.h>

#include <thread>

using platform::log::Capture;
using platform::log::Channel;

TEST(LogCapture, KeepsFormattedLinesOfBothChannelsInOrder) {
    Capture capture;
    platform::log::system("Component: %d items (%s)", 3, "ok");
    platform::log::out("Loader: read %.1f ms", 2.5);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].channel, Channel::system);
    EXPECT_EQ(lines[0].text, "Component: 3 items (ok)");
    EXPECT_EQ(lines[1].channel, Channel::out);
    EXPECT_EQ(lines[1].text, "Loader: read 2.5 ms");
    EXPECT_EQ(capture.texts(Channel::out), std::vector<std::string>{"Loader: read 2.5 ms"});
    EXPECT_EQ(capture.withPrefix("Component: ").size(), 1u);
    EXPECT_TRUE(capture.contains("Loader: read 2.5 ms"));
    EXPECT_FALSE(capture.contains("Loader: read"));
}

TEST(LogCapture, SeesOnlyItsOwnLifetimeAndLinesFromOtherThreads) {
    platform::log::system("before any capture");
    Capture outer;
    platform::log::system("outer");
    {
        Capture inner;
        std::thread([] { platform::log::out("from a worker"); }).join();
        EXPECT_EQ(inner.lines().size(), 1u);
        EXPECT_TRUE(inner.contains("from a worker"));
        EXPECT_FALSE(inner.contains("outer"));
    }
    EXPECT_EQ(outer.lines().size(), 2u);
    EXPECT_FALSE(outer.contains("before any capture"));
}

TEST(LogCapture, LongLinesAreNotCut) {
    Capture capture;
    const std::string longText(5000, 'x');
    platform::log::system("%s", longText.c_str());
    EXPECT_EQ(capture.lines().at(0).text, longText);
}

TEST(LogCapture, ControlCharactersFromOutsideTextAreEscaped) {
    const struct {
        const char* outside;
        const char* written;
    } cases[] = {
        {"plain text, kept as it is", "plain text, kept as it is"},
        {"iss\r\nZeltoScreensaver: forged line", "iss\\r\\nZeltoScreensaver: forged line"},
        {"tab\there", "tab\\there"},
        {"bell\a esc\x1b[31m del\x7f", "bell\\x07 esc\\x1b[31m del\\x7f"},
        {"a back\\slash and \"ISS (ZARYA)\" \xc3\xa9", "a back\\slash and \"ISS (ZARYA)\" \xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Capture capture;
        platform::log::system("Settings: follow=%s", c.outside);
        platform::log::out("Net: %s", c.outside);
        EXPECT_EQ(capture.texts(Channel::system), std::vector<std::string>{std::string("Settings: follow=") + c.written});
        EXPECT_EQ(capture.texts(Channel::out), std::vector<std::string>{std::string("Net: ") + c.written});
    }
}
