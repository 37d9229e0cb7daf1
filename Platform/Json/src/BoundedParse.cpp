/*
 * Parses JSON in two steps: parseJson first runs jsonNestingWithin, a single counting pass over
 * the text, and only text within the depth limit reaches nlohmann's non-throwing parser. Either
 * failure comes back as a discarded value, and the reason goes through the optional error pointer.
 */
#include "Json/BoundedParse.hpp"

namespace platform {

const char* describe(JsonError error) {
    switch (error) {
    case JsonError::notJson: return "not JSON";
    case JsonError::nestedTooDeep: return "nested too deeply";
    }
    // Reached only for a value outside the enumerators, which reads as not JSON.
    return "not JSON";
}

bool jsonNestingWithin(std::string_view text, std::size_t maxDepth) {
    // One pass with a counter: it cannot recurse, whatever the text.
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With maxDepth 2, "[[[" fails at its third bracket, and the rest of the text is never
            // read.
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            // An unbalanced close is the parser's to refuse.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::json parseJson(std::string_view text, std::size_t maxDepth, JsonError* error) {
    if (!jsonNestingWithin(text, maxDepth)) {
        if (error != nullptr) *error = JsonError::nestedTooDeep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() && error != nullptr) *error = JsonError::notJson;
    return value;
}

} // namespace platform
