#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace zelto {

// Every failure of the element-set client. what() is the readable description.
class CelesTrakError : public std::runtime_error {
public:
    enum class Kind { invalidURL, httpError, noElementsFound, networkError, invalidResponseEncoding };

    static CelesTrakError invalidURL(const std::string& request) {
        return {Kind::invalidURL, "Invalid CelesTrak URL: " + request, request, 0, {}};
    }
    static CelesTrakError httpError(long statusCode) {
        return {Kind::httpError, "CelesTrak returned HTTP " + std::to_string(statusCode), {}, statusCode, {}};
    }
    static CelesTrakError noElementsFound(const std::string& group) {
        return {Kind::noElementsFound, "No TLE elements found for group '" + group + "'", group, 0, {}};
    }
    // `underlying` is the transfer's error (the current exception when caught).
    static CelesTrakError networkError(const std::exception& underlying, std::exception_ptr cause) {
        return {Kind::networkError, std::string("Network error: ") + underlying.what(), underlying.what(), 0,
                std::move(cause)};
    }
    static CelesTrakError invalidResponseEncoding() {
        return {Kind::invalidResponseEncoding, "CelesTrak response could not be decoded as UTF-8", {}, 0, {}};
    }

    Kind kind() const { return kind_; }
    // The request text, the group or the underlying error's description.
    const std::string& payload() const { return payload_; }
    long statusCode() const { return statusCode_; }
    // The transfer's own error, for networkError.
    const std::exception_ptr& underlying() const { return underlying_; }

private:
    CelesTrakError(Kind kind, const std::string& description, std::string payload, long statusCode,
                   std::exception_ptr underlying)
        : std::runtime_error(description), kind_(kind), payload_(std::move(payload)), statusCode_(statusCode),
          underlying_(std::move(underlying)) {}

    Kind kind_;
    std::string payload_;
    long statusCode_;
    std::exception_ptr underlying_;
};

} // namespace zelto
