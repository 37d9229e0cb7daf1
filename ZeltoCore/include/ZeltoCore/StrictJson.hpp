#pragma once

// Strict field reading for the small JSON decoders of the core and the data
// layer. A Reader notes the first field that does not read (a missing required
// key, a value of the wrong JSON type, a number that does not fit) and hands
// back a harmless stand-in, so a decoder reads straight through and asks ok()
// once at the end.

#include "ZeltoCore/JsonInteger.hpp"

#include "Json/BoundedParse.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::StrictJson {

using json = nlohmann::json;

class Reader {
public:
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    // A required key: absent (or `object` not an object) fails and gives null.
    const json& member(const json& object, const char* key) {
        if (object.is_object())
            if (auto it = object.find(key); it != object.end()) return *it;
        return failed(null());
    }

    // A key that may be absent or null: nothing then, and no failure.
    static const json* optionalMember(const json& object, const char* key) {
        if (!object.is_object()) return nullptr;
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }

    // The value itself when of the kind, else an empty one to iterate over.
    const json& object(const json& v) { return v.is_object() ? v : failed(emptyObject()); }
    const json& array(const json& v) { return v.is_array() ? v : failed(emptyArray()); }

    std::string text(const json& v) {
        if (!v.is_string()) return failed(std::string());
        return v.get<std::string>();
    }

    int64_t integer(const json& v) {
        if (auto i = jsonInteger<int64_t>(v)) return *i;
        return failed(int64_t{0});
    }

    // Any JSON number.
    double real(const json& v) {
        if (!v.is_number()) return failed(0.0);
        return v.get<double>();
    }

    // A JSON number that is finite.
    double finiteReal(const json& v) {
        const double d = real(v);
        return std::isfinite(d) ? d : failed(0.0);
    }

    // A finite JSON number within a single float's range.
    float single(const json& v) {
        const double d = real(v);
        if (!(std::abs(d) <= std::numeric_limits<float>::max())) return failed(0.0f);
        return static_cast<float>(d);
    }

    std::string text(const json& object, const char* key) { return text(member(object, key)); }
    int64_t integer(const json& object, const char* key) { return integer(member(object, key)); }
    double real(const json& object, const char* key) { return real(member(object, key)); }

    // Absent or null: nothing; present with another type: a failure.
    std::optional<std::string> optionalText(const json& object, const char* key) {
        const json* v = optionalMember(object, key);
        return v ? std::optional(text(*v)) : std::nullopt;
    }

    std::optional<int64_t> optionalInteger(const json& object, const char* key) {
        const json* v = optionalMember(object, key);
        return v ? std::optional(integer(*v)) : std::nullopt;
    }

private:
    template <typename T>
    T failed(T standIn) {
        ok_ = false;
        return standIn;
    }
    const json& failed(const json& standIn) {
        ok_ = false;
        return standIn;
    }

    static const json& null() {
        static const json value;
        return value;
    }
    static const json& emptyObject() {
        static const json value = json::object();
        return value;
    }
    static const json& emptyArray() {
        static const json value = json::array();
        return value;
    }

    bool ok_ = true;
};

// Parses the text and reads it with `read(reader, root)`: nothing when the
// text is not JSON (nesting too deep counts as not JSON) or any field failed
// to read.
template <typename T, typename Read>
std::optional<T> decodeText(std::string_view text, Read read) {
    const json root = platform::parseJson(text);
    if (root.is_discarded()) return std::nullopt;
    Reader reader;
    T value = read(reader, root);
    if (!reader.ok()) return std::nullopt;
    return value;
}

} // namespace zelto::StrictJson
