/*
 * Table-driven checks of parseJson around maxJsonDepth, covering arrays, objects, deep text under
 * a key, unclosed brackets, strings and malformed input. These are followed by direct checks of
 * jsonNestingWithin's counting outside strings.
 */
#include "Json/BoundedParse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Gives depth opening brackets followed by as many closes: nested(2) is "[[]]".
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

TEST(BoundedParse, RefusesDocumentsNestedDeeperThanTheLimit) {
    using platform::JsonError;
    const std::string deepInKey = "{\"EnabledGroups\": " + nested(150000) + "}";
    const struct {
        const char* name;
        std::string text;
        std::optional<JsonError> error;  // none: it parses
    } cases[] = {
        {"flat object", R"({"TimeWarp": 100, "EnabledGroups": ["iss", "gps"]})", std::nullopt},
        {"at the limit", nested(platform::maxJsonDepth), std::nullopt},
        {"objects at the limit", std::string(platform::maxJsonDepth - 1, '[') + "{}" +
                                     std::string(platform::maxJsonDepth - 1, ']'), std::nullopt},
        {"one past the limit", nested(platform::maxJsonDepth + 1), JsonError::nestedTooDeep},
        {"objects past the limit", "{\"a\":" + std::string(platform::maxJsonDepth, '[') +
                                       std::string(platform::maxJsonDepth, ']') + "}", JsonError::nestedTooDeep},
        {"deep under a key", deepInKey, JsonError::nestedTooDeep},
        {"deep and never closed", std::string(200000, '['), JsonError::nestedTooDeep},
        // Brackets and escaped quotes inside strings are text, not nesting.
        {"brackets in a string", "[\"" + nested(500) + "\\\"" + nested(500) + "\"]", std::nullopt},
        {"not JSON", "{\"TimeWarp\": ", JsonError::notJson},
        {"empty", "", JsonError::notJson},
        {"stray closes", "]]]]", JsonError::notJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonError error = JsonError::notJson;
        const auto value = platform::parseJson(c.text, platform::maxJsonDepth, &error);
        // A case parses exactly when it expects no error.
        EXPECT_EQ(value.is_discarded(), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(error, *c.error) << platform::describe(error);
        }
    }
}

TEST(BoundedParse, NestingCountsOnlyOutsideStrings) {
    EXPECT_TRUE(platform::jsonNestingWithin("[[1], [2], {\"a\": [3]}]", 3));
    EXPECT_FALSE(platform::jsonNestingWithin("[[1], [2], {\"a\": [3]}]", 2));
    // Inside a string, the escaped backslash "\\" does not escape the closing quote, so the
    // brackets stay text and the depth is 1.
    EXPECT_TRUE(platform::jsonNestingWithin(R"(["[[[", "\\", "{{{"])", 1));
    // The string "\\" closes after its escaped backslash, so the later "[[]]" counts and reaches
    // depth 2, past the limit of 1.
    EXPECT_FALSE(platform::jsonNestingWithin(R"(["\\"], [[]])", 1));
    EXPECT_TRUE(platform::jsonNestingWithin("not json at all", 0));
}
