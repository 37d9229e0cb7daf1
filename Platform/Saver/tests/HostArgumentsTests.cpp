#include "Saver/Host.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::saver::host;

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Environment environment;
    Mode mode;
    unsigned long windowId;
};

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
    EXPECT_EQ(o.views, (std::vector<bool>{false, false, true}));
}

TEST(HostArguments, UnusableArgumentsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"-window-id"},          {"-window-id", "0"},      {"-window-id", "12ab"}, {"-window-id", "-5"},
        {"--size", "0x10"},      {"--size", "10x"},        {"--size", "99999x10"}, {"--seconds", "-1"},
        {"--seconds", "nan"},    {"--frames", "0"},        {"--views", "full,big"}, {"--bogus"},
        {"-window-id", "7", "--views", "full,preview"},
    };
    for (const auto& arguments : cases) {
        auto parsed = parseArguments(arguments, {});
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << arguments.front();
    }
    // A daemon window that is not a number cannot be used either.
    EXPECT_TRUE(std::holds_alternative<std::string>(parseArguments({"-root"}, {std::string("junk"), std::nullopt})));
}

} // namespace

namespace {

TEST(HostArguments, ConfigureAsksForTheSettingsWindow) {
    using namespace platform::saver::host;
    const Environment daemon{std::string("0x2a00007"), std::string(":0")};
    const Environment broken{std::string("nonsense"), std::string(":0")};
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
    EXPECT_NE(usage().find("zelto-saver --help"), std::string::npos);
}

} // namespace
