/*
 * Tests for parseArguments, which reads a command line together with an Environment and returns
 * either Options or a refusal message. The Environment's first field is the text read as
 * $XSCREENSAVER_WINDOW, and its second is a display name. One table checks how the mode is chosen,
 * and another checks the settings of a headless run. A parameterized table of rows then checks,
 * for each number option, the bounds accepted and the exact refusal text. The last tests cover
 * --configure and the help options.
 */
#include "Saver/Host.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace platform::saver::host;

// One row of the mode table. windowId is 0 in every row whose mode is not windowId.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Environment environment;
    Mode mode;
    unsigned long windowId;
};

// "-root" draws on the root window only when no daemon window is set; under the daemon it takes
// the daemon's window. With no arguments, a daemon window gives windowId, a display alone gives an
// own window, and neither gives headless. --headless wins even when a display is set.
TEST(HostArguments, ModesFollowTheHackConventions) {
    const Environment none{};
    const Environment daemon{std::string("0x2a00007"), std::string(":0")};
    const Environment display{std::nullopt, std::string(":0")};
    const std::vector<Case> cases = {
        {"root alone draws on the root", {"-root"}, display, Mode::root, 0},
        {"root under the daemon draws on its window", {"--root"}, daemon, Mode::windowId, 0x2a00007},
        {"window id in hex", {"-window-id", "0x1234"}, display, Mode::windowId, 0x1234},
        {"window id in decimal, double dash", {"--window-id", "4660"}, display, Mode::windowId, 4660},
        {"own window", {"-window"}, daemon, Mode::window, 0},
        {"own window, double dash", {"--window"}, none, Mode::window, 0},
        {"nothing given, daemon window set", {}, daemon, Mode::windowId, 0x2a00007},
        {"nothing given, a display", {}, display, Mode::window, 0},
        {"nothing given, no display", {}, none, Mode::headless, 0},
        {"headless forced", {"--headless"}, display, Mode::headless, 0},
    };
    for (const auto& c : cases) {
        auto parsed = parseArguments(c.arguments, c.environment);
        // When the line is refused, the row's name and the refusal text are printed.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.name << ": " << std::get<std::string>(parsed);
        const auto& options = std::get<Options>(parsed);
        EXPECT_EQ(options.mode, c.mode) << c.name;
        EXPECT_EQ(options.windowId, c.windowId) << c.name;
    }
}

TEST(HostArguments, HeadlessRunSettings) {
    auto parsed = parseArguments({"--headless", "--size", "320x200", "--seconds", "2.5", "--frames", "90", "--stills",
                                  "/tmp/x", "--still-interval", "0.5", "--views", "full,full,preview"},
                                 {});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const auto& o = std::get<Options>(parsed);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 200);
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.frames, 90);
    EXPECT_EQ(o.stillsFolder, "/tmp/x");
    EXPECT_DOUBLE_EQ(o.stillInterval, 0.5);
    // "full,full,preview" gives {false, false, true}: true marks a preview view.
    EXPECT_EQ(o.views, (std::vector<bool>{false, false, true}));
}

// ---- The numbers of the command line: one row per case ---------------------

// What a row looks at once the line is accepted.
enum class Field { size, seconds, frames, interval, window };

// Each field is turned into text, so a row compares plain strings. %.17g prints enough digits to
// round-trip a double, yet "2.5" stays "2.5" and "1e3" prints as "1000". The window id prints as
// lowercase hex, so decimal 4660 shows as "0x1234".
std::string shown(Field field, const Options& o) {
    char text[64];
    switch (field) {
    case Field::size: std::snprintf(text, sizeof text, "%dx%d", o.width, o.height); break;
    case Field::seconds: std::snprintf(text, sizeof text, "%.17g", o.seconds); break;
    case Field::frames: std::snprintf(text, sizeof text, "%ld", o.frames); break;
    case Field::interval: std::snprintf(text, sizeof text, "%.17g", o.stillInterval); break;
    case Field::window: std::snprintf(text, sizeof text, "0x%lx", o.windowId); break;
    }
    return text;
}

// A row expects acceptance when refusal is empty; otherwise the whole refusal text must match.
struct LineCase {
    std::string name;
    std::vector<std::string> arguments;
    Environment environment;
    Field field = Field::size;
    std::string value;    // accepted: the field as shown()
    std::string refusal;  // refused: the whole message
};

LineCase accepts(std::string name, std::vector<std::string> arguments, Field field, std::string value,
                 Environment environment = {}) {
    return {std::move(name), std::move(arguments), std::move(environment), field, std::move(value), {}};
}

// Field is left as size, which is unused for a refusal.
LineCase refuses(std::string name, std::vector<std::string> arguments, std::string refusal,
                 Environment environment = {}) {
    return {std::move(name), std::move(arguments), std::move(environment), Field::size, {}, std::move(refusal)};
}

// The refusal of a number option: its name, the value as given, what it takes.
std::string refused(const std::string& option, const std::string& value, const std::string& needs) {
    // For example, refused("--frames", "0", framesNeeds) gives: --frames "0": needs a whole number
    // from 1 to 9223372036854775807.
    return option + " \"" + value + "\": needs " + needs;
}

const std::string sizeNeeds = "WIDTHxHEIGHT, each a whole number from 1 to 16384";
const std::string secondsNeeds = "a number of seconds from 0 to 1000000000";
const std::string framesNeeds = "a whole number from 1 to 9223372036854775807";
const std::string intervalNeeds = "a number of seconds above 0, up to 1000000000";
// 0x1fffffff is 536870911, the largest 29-bit value.
const std::string windowNeeds = "a window number from 1 to 0x1fffffff (decimal or 0x...)";

// Each lambda builds the refusal for one option under the spelling used in most rows. The message
// repeats the option as given, so the --window-id row builds its own. A missing value gets the
// unquoted form "OPTION needs ...".
std::vector<LineCase> lineCases() {
    const auto size = [](const std::string& value) { return refused("--size", value, sizeNeeds); };
    const auto seconds = [](const std::string& value) { return refused("--seconds", value, secondsNeeds); };
    const auto frames = [](const std::string& value) { return refused("--frames", value, framesNeeds); };
    const auto interval = [](const std::string& value) { return refused("--still-interval", value, intervalNeeds); };
    const auto window = [](const std::string& value) { return refused("-window-id", value, windowNeeds); };
    // 0x100000001 is 2^32 + 1, which would become 1 if cut to 32 bits. The largest id comes with
    // no display set.
    const Environment daemonGives0x100000001{std::string("0x100000001"), std::string(":0")};
    const Environment daemonGivesJunk{std::string("junk"), std::string(":0")};
    const Environment daemonGivesLargest{std::string("0x1FFFFFFF"), std::nullopt};
    // Values that would wrap are refused: 4294967297 is 2^32 + 1, and 4294967616 is 2^32 + 320. A
    // long value appears in the message as its first 64 bytes, an ellipsis and its full length, so
    // 100 nines show as 64 nines followed by "(100 bytes)".
    return {
        // --size: two whole numbers from 1 to 16384, read in full (they wrapped past int before).
        accepts("SizeSmallest", {"--size", "1x1"}, Field::size, "1x1"),
        accepts("SizeLargest", {"--size", "16384x16384"}, Field::size, "16384x16384"),
        accepts("SizeWithLeadingZeros", {"-size", "0320x0180"}, Field::size, "320x180"),
        refuses("SizeWrappingTo1x1", {"--size", "4294967297x4294967297"}, size("4294967297x4294967297")),
        refuses("SizeWrappingTo320x180", {"--size", "4294967616x4294967476"}, size("4294967616x4294967476")),
        refuses("SizePastLongLong", {"--size", "99999999999999999999x10"}, size("99999999999999999999x10")),
        refuses("SizeZeroWidth", {"--size", "0x10"}, size("0x10")),
        refuses("SizeZeroHeight", {"--size", "10x0"}, size("10x0")),
        refuses("SizeWidthPastLargest", {"--size", "16385x10"}, size("16385x10")),
        refuses("SizeHeightPastLargest", {"--size", "10x16385"}, size("10x16385")),
        refuses("SizeNegative", {"--size", "-5x10"}, size("-5x10")),
        refuses("SizeLeadingPlus", {"--size", "+5x10"}, size("+5x10")),
        refuses("SizeLeadingSpace", {"--size", " 5x10"}, size(" 5x10")),
        refuses("SizeTrailingSpace", {"--size", "5x10 "}, size("5x10 ")),
        refuses("SizeSpaceInside", {"--size", "5 x10"}, size("5 x10")),
        refuses("SizeNoHeight", {"--size", "10x"}, size("10x")),
        refuses("SizeNoWidth", {"--size", "x10"}, size("x10")),
        refuses("SizeOneNumber", {"--size", "10"}, size("10")),
        refuses("SizeThreeNumbers", {"--size", "5x5x5"}, size("5x5x5")),
        refuses("SizeCapitalX", {"--size", "5X5"}, size("5X5")),
        refuses("SizeFraction", {"--size", "5.0x5"}, size("5.0x5")),
        refuses("SizeExponent", {"--size", "1e3x10"}, size("1e3x10")),
        refuses("SizeEmpty", {"--size", ""}, size("")),
        refuses("SizeMissing", {"--size"}, "--size needs " + sizeNeeds),

        // --seconds: a finite number from 0 to 1000000000.
        accepts("SecondsZero", {"--seconds", "0"}, Field::seconds, "0"),
        accepts("SecondsFraction", {"--seconds", "2.5"}, Field::seconds, "2.5"),
        accepts("SecondsPointFirst", {"--seconds", ".5"}, Field::seconds, "0.5"),
        accepts("SecondsExponent", {"--seconds", "1e3"}, Field::seconds, "1000"),
        accepts("SecondsLongest", {"--seconds", "1000000000"}, Field::seconds, "1000000000"),
        refuses("SecondsPastLongest", {"--seconds", "1000000000.5"}, seconds("1000000000.5")),
        refuses("SecondsPastDouble", {"--seconds", "1e400"}, seconds("1e400")),
        refuses("SecondsNegative", {"--seconds", "-1"}, seconds("-1")),
        refuses("SecondsMinusZero", {"--seconds", "-0"}, seconds("-0")),
        refuses("SecondsLeadingPlus", {"--seconds", "+1"}, seconds("+1")),
        refuses("SecondsNaN", {"--seconds", "nan"}, seconds("nan")),
        refuses("SecondsInfinity", {"--seconds", "inf"}, seconds("inf")),
        refuses("SecondsHexadecimal", {"--seconds", "0x10"}, seconds("0x10")),
        refuses("SecondsLeadingSpace", {"--seconds", " 1"}, seconds(" 1")),
        refuses("SecondsTrailingSpace", {"--seconds", "1 "}, seconds("1 ")),
        refuses("SecondsWithUnit", {"--seconds", "1s"}, seconds("1s")),
        refuses("SecondsEmpty", {"--seconds", ""}, seconds("")),
        refuses("SecondsMissing", {"--seconds"}, "--seconds needs " + secondsNeeds),

        // --frames: whole frames from 1 to the largest long; no fraction or exponent.
        accepts("FramesOne", {"--frames", "1"}, Field::frames, "1"),
        accepts("FramesLargest", {"--frames", "9223372036854775807"}, Field::frames, "9223372036854775807"),
        refuses("FramesPastLong", {"--frames", "9223372036854775808"}, frames("9223372036854775808")),
        refuses("FramesWrappingTo1", {"--frames", "18446744073709551617"}, frames("18446744073709551617")),
        refuses("FramesZero", {"--frames", "0"}, frames("0")),
        refuses("FramesNegative", {"--frames", "-1"}, frames("-1")),
        refuses("FramesLeadingPlus", {"--frames", "+1"}, frames("+1")),
        refuses("FramesFraction", {"--frames", "1.5"}, frames("1.5")),
        refuses("FramesExponent", {"--frames", "1e3"}, frames("1e3")),
        refuses("FramesLeadingSpace", {"--frames", " 1"}, frames(" 1")),
        refuses("FramesTrailingJunk", {"--frames", "1x"}, frames("1x")),
        refuses("FramesEmpty", {"--frames", ""}, frames("")),

        // --still-interval: above 0, up to 1000000000 seconds.
        accepts("IntervalSmall", {"--still-interval", "0.001"}, Field::interval, "0.001"),
        accepts("IntervalLongest", {"--still-interval", "1000000000"}, Field::interval, "1000000000"),
        refuses("IntervalZero", {"--still-interval", "0"}, interval("0")),
        refuses("IntervalUnderflowingToZero", {"--still-interval", "1e-400"}, interval("1e-400")),
        refuses("IntervalPastLongest", {"--still-interval", "1000000001"}, interval("1000000001")),
        refuses("IntervalNegative", {"--still-interval", "-1"}, interval("-1")),
        refuses("IntervalInfinity", {"--still-interval", "inf"}, interval("inf")),
        refuses("IntervalEmpty", {"--still-interval", ""}, interval("")),

        // -window-id: decimal or 0x..., an X resource id (29 bits), never 0.
        accepts("WindowDecimal", {"-window-id", "4660"}, Field::window, "0x1234"),
        accepts("WindowDecimalWithLeadingZero", {"-window-id", "010"}, Field::window, "0xa"),
        accepts("WindowHexCapitals", {"-window-id", "0X2A"}, Field::window, "0x2a"),
        accepts("WindowLargest", {"-window-id", "0x1fffffff"}, Field::window, "0x1fffffff"),
        accepts("WindowLargestDecimal", {"-window-id", "536870911"}, Field::window, "0x1fffffff"),
        refuses("WindowPast29Bits", {"-window-id", "0x20000000"}, window("0x20000000")),
        refuses("WindowWrappingTo1", {"-window-id", "0x100000001"}, window("0x100000001")),
        refuses("WindowDecimalWrappingTo1", {"-window-id", "4294967297"}, window("4294967297")),
        refuses("WindowPastLong", {"-window-id", "18446744073709551617"}, window("18446744073709551617")),
        refuses("WindowZero", {"-window-id", "0"}, window("0")),
        refuses("WindowNegative", {"-window-id", "-5"}, window("-5")),
        refuses("WindowLeadingPlus", {"-window-id", "+5"}, window("+5")),
        refuses("WindowHexWithoutDigits", {"-window-id", "0x"}, window("0x")),
        refuses("WindowHexWithSign", {"-window-id", "0x-1"}, window("0x-1")),
        refuses("WindowJunkAfterDigits", {"-window-id", "12ab"}, window("12ab")),
        refuses("WindowLeadingSpace", {"-window-id", " 0x10"}, window(" 0x10")),
        refuses("WindowTrailingSpace", {"--window-id", "0x10 "}, refused("--window-id", "0x10 ", windowNeeds)),
        refuses("WindowEmpty", {"-window-id", ""}, window("")),
        refuses("WindowMissing", {"-window-id"}, "-window-id needs " + windowNeeds),

        // The daemon's window, read the same way.
        accepts("DaemonWindowLargest", {}, Field::window, "0x1fffffff", daemonGivesLargest),
        refuses("DaemonWindowWrapping", {"-root"}, refused("$XSCREENSAVER_WINDOW", "0x100000001", windowNeeds),
                daemonGives0x100000001),
        refuses("DaemonWindowJunk", {}, refused("$XSCREENSAVER_WINDOW", "junk", windowNeeds), daemonGivesJunk),

        // Junk is cut short in the line, so that the range still shows.
        refuses("LongJunkCutShort", {"--frames", std::string(100, '9')},
                frames(std::string(64, '9') + "\u2026(100 bytes)")),

        // Other refusals.
        refuses("ViewOfNoKind", {"--views", "full,big"}, "--views takes full and preview"),
        refuses("UnknownOption", {"--bogus"}, "unknown option --bogus"),
        refuses("TwoViewsInAGivenWindow", {"-window-id", "7", "--views", "full,preview"},
                "a given window holds one view"),
    };
}

class HostArgumentLine : public ::testing::TestWithParam<LineCase> {};

// An accepted row compares only its one field as shown(). A refused row must return the exact
// message.
TEST_P(HostArgumentLine, IsReadInFullWithinItsRangeOrRefusedByName) {
    const LineCase& c = GetParam();
    const auto parsed = parseArguments(c.arguments, c.environment);
    if (c.refusal.empty()) {
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(shown(c.field, std::get<Options>(parsed)), c.value);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << "accepted";
        EXPECT_EQ(std::get<std::string>(parsed), c.refusal);
    }
}

// The empty prefix and the name generator make each case's name its row name. Names must therefore
// be unique and use only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(, HostArgumentLine, ::testing::ValuesIn(lineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

} // namespace

namespace {

TEST(HostArguments, ConfigureAsksForTheSettingsWindow) {
    using namespace platform::saver::host;
    const Environment daemon{std::string("0x2a00007"), std::string(":0")};
    const Environment broken{std::string("nonsense"), std::string(":0")};
    // --configure is accepted with no window set, with the daemon's window, and with an unreadable
    // window text, and -display sets displayName in each case.
    for (const auto& environment : {Environment{}, daemon, broken}) {
        auto parsed = parseArguments({"--configure", "-display", ":5"}, environment);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed));
        EXPECT_TRUE(std::get<Options>(parsed).configure);
        EXPECT_EQ(std::get<Options>(parsed).displayName, ":5");
    }
    auto plain = parseArguments({"-window"}, {});
    ASSERT_TRUE(std::holds_alternative<Options>(plain));
    EXPECT_FALSE(std::get<Options>(plain).configure);
}

// Any of the four spellings ends the line. Options after it, whether unknown or out of range, are
// not checked, and the unreadable window text in the environment causes no refusal.
TEST(HostArguments, HelpEndsTheLineWhereverTheEnvironmentPoints) {
    using namespace platform::saver::host;
    const Environment broken{std::string("nonsense"), std::string(":0")};
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-help"}, {"-h"}, {"--h"}, {"-root", "--help"}, {"--help", "--bogus"}, {"-h", "--size", "0x0"},
    };
    for (const auto& arguments : asks) {
        auto parsed = parseArguments(arguments, broken);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << arguments.front();
        EXPECT_TRUE(std::get<Options>(parsed).help) << arguments.front();
    }
    // An unknown option before it is still refused; without it there is no help.
    EXPECT_EQ(std::get<std::string>(parseArguments({"--bogus", "--help"}, {})), "unknown option --bogus");
    EXPECT_FALSE(std::get<Options>(parseArguments({"--headless"}, {})).help);
    // The usage text must show how to ask for help.
    EXPECT_NE(usage().find("zelto-saver --help"), std::string::npos);
}

} // namespace
