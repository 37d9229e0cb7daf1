#include "Log/Log.hpp"
#include "Log/SaidOnce.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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

// Lines are formatted as printf would; only the texts are bounded.
TEST(LogFormat, ConversionsReadAsPrintfDoes) {
    Capture capture;
    const std::size_t size = 42;
    const void* none = nullptr;
    platform::log::system("%d|%5d|%-4d|%+d|%03d|%lld|%zu|%u|%x|%#X|%lx|%c|%%|%.1f|%8.3f|%g|%e|%s|%5s|%-5s|%.3s|%*d|%.*f|%p",
                          -7, 42, 3, 5, 9, -1234567890123LL, size, 4000000000u, 255, 255, 0xdeadbeefL, 'z', 2.25,
                          3.14159, 1e-5, 12345.678, "text", "ab", "cd", "truncated", 4, 7, 2, 1.005, none);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "%d|%5d|%-4d|%+d|%03d|%lld|%zu|%u|%x|%#X|%lx|%c|%%|%.1f|%8.3f|%g|%e|%s|%5s|%-5s|%.3s|%*d|%.*f|%p", -7, 42,
                  3, 5, 9, -1234567890123LL, size, 4000000000u, 255, 255, 0xdeadbeefL, 'z', 2.25, 3.14159, 1e-5,
                  12345.678, "text", "ab", "cd", "truncated", 4, 7, 2, 1.005, none);
    EXPECT_EQ(capture.lines().at(0).text, expected);

    // A number longer than any buffer; a negative precision from "*" counts
    // as none; a precision reads no further than it (the text has no end).
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    platform::log::system("%.2f|%.*f|%.*s|%*d", 1e300, -1, 3.14159, 3, unterminated, -4, 7);
    std::snprintf(expected, sizeof expected, "%.2f|%.*f|%.*s|%*d", 1e300, -1, 3.14159, 3, unterminated, -4, 7);
    EXPECT_EQ(capture.lines().at(1).text, expected);
}

// Each text from outside is cut at the bound, never inside a character, and
// says how long it was; the program's own text and short texts stay whole,
// whatever the length of the line.
TEST(LogFormat, EachOutsideTextIsBoundedButTheLineIsNot) {
    const std::size_t bound = platform::log::maxOutsideText;
    const std::string ellipsis = "\u2026";
    const std::string shortText(bound, 'x');
    const std::string huge(10 * 1024 * 1024, 'n');
    std::string accented;  // two-byte characters, so that the bound falls inside one
    while (accented.size() < bound + 10) accented += "\xc3\xa9";
    const std::string oneByteOn = "y" + accented;
    // Bytes that are no character move the cut back three bytes at most,
    // as if they ended one, and are then escaped.
    std::string strayEscaped;
    for (std::size_t i = 0; i + 3 < bound; ++i) strayEscaped += "\\x80";
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        {"as long as the bound", shortText, shortText},
        {"a ten-MiB name", huge, std::string(bound, 'n') + ellipsis + "(10485760 bytes)"},
        {"the bound between two bytes of a character", oneByteOn,
         oneByteOn.substr(0, bound - 1) + ellipsis + "(" + std::to_string(oneByteOn.size()) + " bytes)"},
        {"stray continuation bytes", std::string(600, '\x80'), strayEscaped + ellipsis + "(600 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Capture capture;
        platform::log::system("Follow: %s, then %s, then %s", c.text.c_str(), "the program's own", c.text.c_str());
        EXPECT_EQ(capture.lines().at(0).text, "Follow: " + c.written + ", then the program's own, then " + c.written);
    }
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
        {"a back\\slash and \"ISS (ZARYA)\" \xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xb0",
         "a back\\slash and \"ISS (ZARYA)\" \xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xb0"},
        // C1 controls: a one-character CSI, NEL, and the first and last of them.
        {"csi\xc2\x9b" "31m nel\xc2\x85 \xc2\x80\xc2\x9f kept\xc2\xa0", "csi\\u009b31m nel\\u0085 \\u0080\\u009f kept\xc2\xa0"},
        // Bytes that are no part of a character, a C1 code as a lone byte among them.
        {"lone\x9b" "31m \xff \xc3 cut \xed\xa0\x80", "lone\\x9b31m \\xff \\xc3 cut \\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Capture capture;
        platform::log::system("Settings: follow=%s", c.outside);
        platform::log::out("Net: %s", c.outside);
        platform::log::error("zelto-saver: %s", c.outside);
        EXPECT_EQ(capture.texts(Channel::system), std::vector<std::string>{std::string("Settings: follow=") + c.written});
        EXPECT_EQ(capture.texts(Channel::out), std::vector<std::string>{std::string("Net: ") + c.written});
        EXPECT_EQ(capture.texts(Channel::error), std::vector<std::string>{std::string("zelto-saver: ") + c.written});
    }
}

TEST(SaidOnce, EachKeyOnceUntilItIsForgotten) {
    platform::log::SaidOnce said;
    EXPECT_TRUE(said.first("a"));
    EXPECT_FALSE(said.first("a"));
    EXPECT_TRUE(said.first("b"));
    said.forget("a");
    said.forget("never said");
    EXPECT_TRUE(said.first("a"));
    EXPECT_FALSE(said.first("a"));
    EXPECT_FALSE(said.first("b"));
}
