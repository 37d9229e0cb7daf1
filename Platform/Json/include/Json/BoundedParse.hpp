#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

// Reading JSON that came from outside (settings files, service answers,
// resources a person can edit). The parser and the value type recurse once per
// level of nesting, so a document of deeply nested arrays would overflow the
// stack; such a document is refused before it is parsed.
namespace platform {

// Deeper than any document this system reads or writes.
inline constexpr std::size_t maxJsonDepth = 64;

enum class JsonError {
    notJson,       // not one JSON value
    nestedTooDeep, // arrays and objects nested deeper than the limit
};

// A short phrase for a log line: "nested too deeply".
const char* describe(JsonError error);

// True when no array or object in the text lies more than maxDepth levels
// deep. Brackets inside strings do not count; the text need not be JSON.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = maxJsonDepth);

// The value the text holds, or a discarded value (is_discarded()) when it is
// not JSON or nests deeper than maxDepth; the reason lands in `error` when
// given. Never throws for the text's sake.
nlohmann::json parseJson(std::string_view text, std::size_t maxDepth = maxJsonDepth, JsonError* error = nullptr);

} // namespace platform
