#include "Net/Http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw NetError(ErrorKind::transport, "HTTP: libcurl could not be initialised");
    });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

// The parts of an address that matter here.
struct ParsedURL {
    std::string scheme; // lower case
    std::string host;   // lower case, IPv6 in brackets
    std::string display; // scheme://host[:port]/path, without user, password or query
};

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

std::optional<ParsedURL> parseURL(std::string_view url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
    auto host = urlPart(u.get(), CURLUPART_HOST);
    if (!scheme) return std::nullopt;
    if (!host) host.emplace(); // file: addresses have none; the scheme check refuses them
    ParsedURL p;
    std::transform(scheme->begin(), scheme->end(), std::back_inserter(p.scheme), asciiLower);
    std::transform(host->begin(), host->end(), std::back_inserter(p.host), asciiLower);
    p.display = p.scheme + "://" + p.host;
    if (auto port = urlPart(u.get(), CURLUPART_PORT)) p.display += ":" + *port;
    p.display += urlPart(u.get(), CURLUPART_PATH).value_or("/");
    return p;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "localhost." || host == "[::1]") return true;
    std::string h(host);
    in_addr addr{};
    if (inet_pton(AF_INET, h.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    Response response;
    std::size_t maxBody = 0;
    bool bodyTooLarge = false;
    Clock::time_point lastActivity = Clock::now();
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    if (n > t->maxBody - std::min(t->maxBody, t->response.body.size())) {
        t->bodyTooLarge = true;
        return 0; // ends the transfer with a write error
    }
    t->response.body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim 1xx): keep only the last one's headers.
        t->response.headers.clear();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto name = trim(line.substr(0, colon));
    if (!name.empty()) t->response.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

long clampMillis(std::chrono::milliseconds ms) {
    // 0 would mean "no limit" to libcurl.
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 1, 1'000'000'000));
}

ErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::timedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return ErrorKind::bodyTooLarge;
    case CURLE_URL_MALFORMAT:
        return ErrorKind::invalidURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ErrorKind::insecureScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return ErrorKind::connectionFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return ErrorKind::tlsFailed;
    default:
        return ErrorKind::transport;
    }
}

[[noreturn]] void fail(ErrorKind kind, const ParsedURL& url, const std::string& detail) {
    throw NetError(kind, "HTTP GET " + url.display + ": " + detail);
}

} // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

bool isLoopbackURL(std::string_view url) {
    ensureGlobalInit();
    auto parsed = parseURL(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && isLoopbackHost(parsed->host);
}

bool isWebURL(std::string_view url) {
    ensureGlobalInit();
    auto parsed = parseURL(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

std::string joinURL(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

Response get(const Request& request) {
    ensureGlobalInit();
    auto parsed = parseURL(request.url);
    if (!parsed) throw NetError(ErrorKind::invalidURL, "HTTP GET: not a valid address");
    const bool loopback = isLoopbackHost(parsed->host);
    if (parsed->scheme != "https" && !(parsed->scheme == "http" && loopback))
        fail(ErrorKind::insecureScheme, *parsed, "only https is allowed");
    if (request.stop.stop_requested()) fail(ErrorKind::cancelled, *parsed, "cancelled");

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) fail(ErrorKind::transport, *parsed, "libcurl could not create a transfer");

    Transfer transfer;
    transfer.maxBody = request.maxBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    for (const auto& [name, value] : request.headers) {
        // Header lines are built from caller settings; a line break would smuggle another header.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            fail(ErrorKind::invalidURL, *parsed, "request header contains a line break or colon");
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
        if (!grown) fail(ErrorKind::transport, *parsed, "out of memory");
        headerList.release();
        headerList.reset(grown);
    }

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    // A proxy from the environment must not carry requests meant for this machine.
    if (loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(request.maxBodyBytes, INT64_MAX)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    if (headerList) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    if (request.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, clampMillis(*request.timeout));
    if (request.connectTimeout) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, clampMillis(*request.connectTimeout));

    if (curl_multi_add_handle(multi.get(), c) != CURLM_OK)
        fail(ErrorKind::transport, *parsed, "libcurl could not start the transfer");
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.get(), c};

    const auto stall = std::max(request.stallTimeout, std::chrono::milliseconds(1));
    {
        // Wakes the poll below as soon as a stop is requested, from whatever thread.
        std::stop_callback wake(request.stop, [m = multi.get()] { curl_multi_wakeup(m); });
        transfer.lastActivity = Clock::now();
        int running = 1;
        for (;;) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                fail(ErrorKind::transport, *parsed, "libcurl transfer failed");
            if (running == 0) break;
            if (request.stop.stop_requested()) fail(ErrorKind::cancelled, *parsed, "cancelled");
            const auto idle = Clock::now() - transfer.lastActivity;
            if (idle >= stall) fail(ErrorKind::timedOut, *parsed, "no progress, timed out");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall - idle).count() + 1;
            const int waitMs = static_cast<int>(std::min<long long>(left, 250));
            if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK)
                fail(ErrorKind::transport, *parsed, "libcurl poll failed");
        }
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;

    if (result != CURLE_OK) {
        if (request.stop.stop_requested()) fail(ErrorKind::cancelled, *parsed, "cancelled");
        if (transfer.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
            fail(ErrorKind::bodyTooLarge,
                 *parsed, "response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
        std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result));
        ErrorKind kind = kindOf(result);
        if (kind == ErrorKind::timedOut) detail = "timed out (" + detail + ")";
        fail(kind, *parsed, detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) fail(ErrorKind::transport, *parsed, "no HTTP response");
    transfer.response.status = status;
    return std::move(transfer.response);
}

} // namespace platform::net
