#pragma once

// Strict field reading for the core's small JSON decoders: a missing required
// key or a value of the wrong JSON type throws StrictJson::Unreadable, and the
// decoder turns that into "nothing decoded".

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace zelto::StrictJson {

using json = nlohmann::json;

struct Unreadable {};

inline const json& member(const json& object, const char* key) {
    if (!object.is_object()) throw Unreadable{};
    auto it = object.find(key);
    if (it == object.end()) throw Unreadable{};
    return *it;
}

inline std::string text(const json& v) {
    if (!v.is_string()) throw Unreadable{};
    return v.get<std::string>();
}

// Integers only: 3.0 or 2.5 are not integers here.
inline int64_t integer(const json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw Unreadable{};
        return static_cast<int64_t>(v.get<uint64_t>());
    }
    if (!v.is_number_integer()) throw Unreadable{};
    return v.get<int64_t>();
}

inline double real(const json& v) {
    if (!v.is_number()) throw Unreadable{};
    return v.get<double>();
}

inline float single(const json& v) {
    const double d = real(v);
    if (std::abs(d) > std::numeric_limits<float>::max()) throw Unreadable{};
    return static_cast<float>(d);
}

inline std::string text(const json& object, const char* key) { return text(member(object, key)); }
inline int64_t integer(const json& object, const char* key) { return integer(member(object, key)); }
inline double real(const json& object, const char* key) { return real(member(object, key)); }

// Absent or null: nothing; present with another type: unreadable.
inline std::optional<std::string> optionalText(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return text(*it);
}

inline std::optional<int64_t> optionalInteger(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return integer(*it);
}

// Parses and decodes with `decode`, or nothing when either fails.
template <typename T, typename Decode>
std::optional<T> decodeText(std::string_view textValue, Decode decode) {
    const json root = json::parse(textValue.begin(), textValue.end(), nullptr, false);
    if (root.is_discarded()) return std::nullopt;
    try {
        return decode(root);
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace zelto::StrictJson
