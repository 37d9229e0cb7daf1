#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace zelto {

// The one reading of an integer field in any JSON this system reads: a number
// whose value is whole and fits T, however it was written (25544, 25544.0 and
// 2.5544e4 all read as 25544). A fraction, a non-finite value, a value outside
// T's range or anything that is not a number gives nothing, and the field
// counts as unreadable, as a value of the wrong type does.
template <std::integral T = int64_t>
std::optional<T> jsonInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (!std::in_range<T>(u)) return std::nullopt;
        return static_cast<T>(u);
    }
    if (value.is_number_integer()) {
        const auto i = value.get<int64_t>();
        if (!std::in_range<T>(i)) return std::nullopt;
        return static_cast<T>(i);
    }
    if (!value.is_number_float()) return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // Both bounds are powers of two (or zero), so exact as doubles: T's lowest
    // value, and one past its highest, which a double may not hold exactly.
    const double lowest = static_cast<double>(std::numeric_limits<T>::min());
    const double pastHighest = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (d < lowest || d >= pastHighest) return std::nullopt;
    return static_cast<T>(d);
}

} // namespace zelto
