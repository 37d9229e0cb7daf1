/*
 * Tests zelto::jsonInteger, which gives a JSON number as an integer of the chosen type when its
 * value is whole and fits that type, and nullopt otherwise. Reals and exponent forms count if
 * their value is whole; for example, 2.5544e4 gives 25544 and −0.0 gives 0. Fractions, values
 * outside the type's range, strings, booleans, null, arrays and objects give nothing.
 */
#include "ZeltoCore/JsonInteger.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

using zelto::jsonInteger;
using nlohmann::json;

TEST(JsonInteger, ReadsWholeNumbersHoweverWritten) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // −9223372036854775808.0 is exactly the int64 minimum as a double and is accepted, while
    // 9223372036854775808.0 lies one past the maximum and is refused.
    const Case cases[] = {
        {"25544", 25544},
        {"25544.0", 25544},
        {"2.5544e4", 25544},
        {"2.5544E+4", 25544},
        {"-7", -7},
        {"-7.0", -7},
        {"-0.0", 0},
        {"0", 0},
        {"2.5", std::nullopt},
        {"-2.5", std::nullopt},
        {"1e-3", std::nullopt},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"-9223372036854775808.0", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},   // one above, as an unsigned integer
        {"9223372036854775808.0", std::nullopt}, // the same as a real
        {"18446744073709551615", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"1.7e308", std::nullopt},
        {"\"25544\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        // With exceptions off, a parse error yields a discarded value instead of throwing; the
        // ASSERT checks the table's own texts.
        const json value = json::parse(c.text, nullptr, /*allow_exceptions=*/false);
        ASSERT_FALSE(value.is_discarded()) << c.text;
        EXPECT_EQ(jsonInteger(value), c.expected) << c.text;
    }
}

TEST(JsonInteger, RangeIsTheTargetTypes) {
    // The template argument sets the range. For uint16_t, 6.5535e4 gives 65535, while 65536 and −1
    // give nothing.
    EXPECT_EQ(jsonInteger<int32_t>(json::parse("2147483647.0")), 2147483647);
    EXPECT_EQ(jsonInteger<int32_t>(json::parse("2147483648")), std::nullopt);
    EXPECT_EQ(jsonInteger<int32_t>(json::parse("-2147483648")), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(jsonInteger<int32_t>(json::parse("-2.147483649e9")), std::nullopt);
    EXPECT_EQ(jsonInteger<uint16_t>(json::parse("-1")), std::nullopt);
    EXPECT_EQ(jsonInteger<uint16_t>(json::parse("6.5535e4")), 65535);
    EXPECT_EQ(jsonInteger<uint16_t>(json::parse("65536")), std::nullopt);
    EXPECT_EQ(jsonInteger<uint64_t>(json::parse("18446744073709551615")), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(jsonInteger<uint64_t>(json::parse("1.8446744073709551616e19")), std::nullopt);
    // Values built in code rather than parsed: not finite.
    EXPECT_EQ(jsonInteger(json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(jsonInteger(json(-std::numeric_limits<double>::infinity())), std::nullopt);
}
