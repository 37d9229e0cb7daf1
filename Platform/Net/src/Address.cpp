/*
 * Reads an address with libcurl's own URL parser, so the scheme and host checked here are the ones
 * libcurl later connects to. parseAddress copies the parts it needs out of a CURLU handle,
 * lower-cases scheme and host, and builds the display text used in error messages; isLoopbackHost
 * then judges the lower-cased host.
 */
#include "Address.hpp"
#include "Curl.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <memory>

namespace platform::net::detail {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
    char* raw = nullptr;
    // A part not written in the address, such as an absent port, comes back from curl_url_get as
    // an error and so as nullopt here.
    if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // libcurl allocated the string; it goes back through curl_free once copied.
    std::unique_ptr<char, StringDeleter> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<Address> parseAddress(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
    auto host = urlPart(u.get(), CURLUPART_HOST);
    if (!scheme) return std::nullopt;
    if (!host) host.emplace(); // file: addresses have none; the scheme check refuses them
    Address a;
    std::transform(scheme->begin(), scheme->end(), std::back_inserter(a.scheme), asciiLower);
    std::transform(host->begin(), host->end(), std::back_inserter(a.host), asciiLower);
    a.display = a.scheme + "://" + a.host;
    if (auto port = urlPart(u.get(), CURLUPART_PORT)) a.display += ":" + *port;
    a.display += urlPart(u.get(), CURLUPART_PATH).value_or("/");
    return a;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "localhost." || host == "[::1]") return true;
    std::string h(host);
    in_addr addr{};
    // Only a dotted IPv4 literal passes inet_pton, so a name such as 127.0.0.1.example.com is not
    // loopback.
    if (inet_pton(AF_INET, h.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

} // namespace platform::net::detail
