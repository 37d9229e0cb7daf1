#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading an address the way libcurl reads it.
namespace platform::net::detail {

// The parts of an address that matter here.
struct Address {
    std::string scheme;  // lower case
    std::string host;    // lower case, IPv6 in brackets
    std::string display; // scheme://host[:port]/path, without user, password or query
};

std::optional<Address> parseAddress(std::string_view url);

// 127.0.0.0/8, localhost or [::1].
bool isLoopbackHost(std::string_view host);

} // namespace platform::net::detail
