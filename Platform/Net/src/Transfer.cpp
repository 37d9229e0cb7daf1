/*
 * Carries out one GET on a libcurl easy handle driven through its own multi handle. configure
 * checks the request and sets the handle's options, wiring onBody, onHeader and onProgress to
 * receive the Transfer; transfer then pumps the multi handle, checking the stop token and the
 * stall limit between polls; classify reads the Transfer and the Outcome and either returns the
 * status or throws NetError. onBody and onHeader never let an exception reach libcurl: they store
 * it in callbackFailure and return a count that aborts the transfer, and classify rethrows it
 * before looking at anything else.
 */
#include "Transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>

namespace platform::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Every message names the display address, so a failure says which request it was.
[[noreturn]] void fail(ErrorKind kind, const Address& address, const std::string& detail) {
    throw NetError(kind, "HTTP GET " + address.display + ": " + detail);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Also drops the CR LF that ends each header line, so "Content-Type: text/plain\r\n" yields
    // the value "text/plain".
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Runs a callback's work; whatever it throws is kept for classify and
// `abort` (a count libcurl takes as "stop the transfer") is returned instead.
template <class Work>
size_t guarded(Transfer& t, size_t abort, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        // Only the first exception is kept, as it is the one that ended the transfer.
        if (!t.callbackFailure) t.callbackFailure = std::current_exception();
        return abort;
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // libcurl takes any return other than n as an error; for n == 0 that differing value is 1.
    return guarded(t, n == 0 ? 1 : 0, [&]() -> size_t {
        // Each piece counts as activity for the stall check in transfer().
        t.lastActivity = Clock::now();
        // One call to libcurl may decode a long run of pieces: a stop must not wait for them.
        if (t.request->stop.stop_requested()) return 0;
        const std::size_t cap = t.request->maxBodyBytes;
        // Room left under the cap, computed without overflow: cap 10000 with 9000 taken leaves
        // 1000, so a piece of 1000 is accepted and one of 1001 sets bodyTooLarge.
        if (n > cap - std::min(cap, t.bodyBytes)) {
            t.bodyTooLarge = true;
            return 0; // ends the transfer with a write error
        }
        t.bodyBytes += n;
        // The sink sees a piece only after the stop and cap checks pass.
        t.sink(std::string_view(data, n));
        return n;
    });
}

// Called by libcurl often while a transfer runs, also while it waits for
// the server or decodes: non-zero aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    // Aborting here ends libcurl with a callback error; classify sees the token still set and
    // reports cancelled.
    return static_cast<Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    return guarded(t, n == 0 ? 1 : 0, [&]() -> size_t {
        t.lastActivity = Clock::now();
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or an interim 1xx): keep only the last one's headers.
            t.headers.clear();
            return n;
        }
        auto colon = line.find(':');
        // Lines without a colon, such as the blank line ending the headers, are skipped; a line
        // whose trimmed name is empty is dropped below.
        if (colon == std::string_view::npos) return n;
        auto name = trim(line.substr(0, colon));
        if (!name.empty()) t.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
        return n;
    });
}

// A zero or negative limit becomes 1 ms; the upper bound keeps the count within a long.
long clampMillis(std::chrono::milliseconds ms) {
    // 0 would mean "no limit" to libcurl.
    return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 1, 1'000'000'000));
}

// Header lines are built from settings: a line break would smuggle in another header
// or end the request early, and a NUL would cut the line short.
void checkHeader(const Address& address, const std::string& name, const std::string& value) {
    using namespace std::string_view_literals;
    // The sv literal keeps the NUL in the set; a plain string literal would stop at it and search
    // only for CR and LF.
    constexpr auto breaks = "\r\n\0"sv;
    if (name.empty() || name.find_first_of(breaks) != std::string::npos || name.find(':') != std::string::npos)
        fail(ErrorKind::invalidHeader, address, "request header name is empty or holds a colon, line break or NUL");
    if (value.find_first_of(breaks) != std::string::npos)
        fail(ErrorKind::invalidHeader, address, "request header \"" + name + "\" holds a line break or NUL");
}

// Result codes not listed are transport failures.
ErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::timedOut;
    // Raised when an announced length passes CURLOPT_MAXFILESIZE_LARGE, before the body arrives.
    case CURLE_FILESIZE_EXCEEDED:
        return ErrorKind::bodyTooLarge;
    case CURLE_URL_MALFORMAT:
        return ErrorKind::invalidURL;
    // A redirect to a scheme outside CURLOPT_REDIR_PROTOCOLS_STR ends with this code, so it too is
    // reported as insecureScheme.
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

// A callback's exception, as the layer's own error.
[[noreturn]] void rethrowCallbackFailure(const Transfer& t) {
    try {
        std::rethrow_exception(t.callbackFailure);
    } catch (const NetError&) {
        // A NetError passes unchanged, so a sink can end the transfer with any ErrorKind and
        // message it chooses.
        throw;
    } catch (const std::exception& e) {
        fail(ErrorKind::transport, t.address, std::string("handling the response failed: ") + e.what());
    } catch (...) {
        fail(ErrorKind::transport, t.address, "handling the response failed");
    }
}

} // namespace

void ensureGlobalInit() {
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset and the next call tries the
    // initialisation again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw NetError(ErrorKind::transport, "HTTP: libcurl could not be initialised");
    });
}

void configure(Transfer& t, const Request& request, BodySink sink) {
    ensureGlobalInit();
    auto parsed = parseAddress(request.url);
    if (!parsed) throw NetError(ErrorKind::invalidURL, "HTTP GET: not a valid address");
    t.address = std::move(*parsed);
    const bool loopback = isLoopbackHost(t.address.host);
    // Plain http passes only with a loopback host; any other scheme, file included, fails here
    // before a handle exists.
    if (t.address.scheme != "https" && !(t.address.scheme == "http" && loopback))
        fail(ErrorKind::insecureScheme, t.address, "only https is allowed");
    // A stop already requested fails before any connection is made.
    if (request.stop.stop_requested()) fail(ErrorKind::cancelled, t.address, "cancelled");

    t.request = &request;
    t.sink = std::move(sink);
    t.easy.reset(curl_easy_init());
    t.multi.reset(curl_multi_init());
    if (!t.easy || !t.multi) fail(ErrorKind::transport, t.address, "libcurl could not create a transfer");

    for (const auto& [name, value] : request.headers) {
        checkHeader(t.address, name, value);
        // libcurl sends "name;" as a header with an empty value, whereas "name:" would remove the
        // header.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(t.headerList.get(), line.c_str());
        if (!grown) fail(ErrorKind::transport, t.address, "out of memory");
        // curl_slist_append returns the list's head, the old pointer once the list is non-empty;
        // releasing first keeps reset from freeing the list that grown still holds.
        t.headerList.release();
        t.headerList.reset(grown);
    }

    CURL* c = t.easy.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Loopback hosts may use http or https, any other host only https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
    // A proxy from the environment must not carry requests meant for this machine.
    if (loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Redirects stay on https, even from a loopback address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty string offers every encoding libcurl can decode, so onBody, the cap and the budget
    // all see decoded bytes.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // curl_off_t is signed, so a size_t cap above INT64_MAX is clamped rather than turned
    // negative.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(request.maxBodyBytes, INT64_MAX)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; onProgress needs them to see a stop while no data
    // arrives.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorText);
    if (t.headerList) curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headerList.get());
    if (request.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, clampMillis(*request.timeout));
    if (request.connectTimeout) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, clampMillis(*request.connectTimeout));
}

Outcome transfer(Transfer& t) {
    using Ending = Outcome::Ending;
    const Request& request = *t.request;
    CURLM* multi = t.multi.get();
    CURL* c = t.easy.get();
    if (curl_multi_add_handle(multi, c) != CURLM_OK) return {Ending::notStarted};
    // Detaches the easy handle on every return, before the Transfer's owners free either handle.
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi, c};

    const auto stall = std::max(request.stallTimeout, std::chrono::milliseconds(1));
    // Wakes the poll below as soon as a stop is requested, from whatever thread.
    std::stop_callback wake(request.stop, [multi] { curl_multi_wakeup(multi); });
    // The stall clock starts here, so connecting also counts toward the stall limit until the
    // first header or body bytes.
    t.lastActivity = Clock::now();
    int running = 1;
    for (;;) {
        // A callback's abort is not a failure here; it shows up later as the done message's
        // result.
        if (curl_multi_perform(multi, &running) != CURLM_OK) return {Ending::performFailed};
        if (running == 0) break;
        // Checked between rounds too, so a stop while the server is silent still ends the loop.
        if (request.stop.stop_requested()) return {Ending::cancelled};
        const auto idle = Clock::now() - t.lastActivity;
        if (idle >= stall) return {Ending::stalled};
        // duration_cast truncates, so the +1 keeps a wait under 1 ms from becoming 0 and spinning:
        // stall 300 ms with 299.6 ms idle waits 1 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall - idle).count() + 1;
        // Polls last at most 250 ms, so stop and stall are rechecked at least that often.
        const int waitMs = static_cast<int>(std::min<long long>(left, 250));
        if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) return {Ending::pollFailed};
    }

    Outcome done{Ending::done};
    int queued = 0;
    // Drains every queued message; with none for this handle the result stays CURLE_OK and
    // classify falls through to its status check.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) done.result = msg->data.result;
    return done;
}

long classify(const Transfer& t, const Outcome& outcome) {
    using Ending = Outcome::Ending;
    // A callback that threw is why the transfer ended, whatever libcurl made of it.
    if (t.callbackFailure) rethrowCallbackFailure(t);
    // Each ending but done throws through fail, so none reaches the status read.
    switch (outcome.ending) {
    case Ending::done:
        break;
    case Ending::notStarted:
        fail(ErrorKind::transport, t.address, "libcurl could not start the transfer");
    case Ending::performFailed:
        fail(ErrorKind::transport, t.address, "libcurl transfer failed");
    case Ending::pollFailed:
        fail(ErrorKind::transport, t.address, "libcurl poll failed");
    case Ending::cancelled:
        fail(ErrorKind::cancelled, t.address, "cancelled");
    case Ending::stalled:
        fail(ErrorKind::timedOut, t.address, "no progress, timed out");
    }

    const Request& request = *t.request;
    if (outcome.result != CURLE_OK) {
        // A stop seen in a callback ends libcurl with a write or callback error; the token, still
        // set, makes it cancelled.
        if (request.stop.stop_requested()) fail(ErrorKind::cancelled, t.address, "cancelled");
        // The flag covers a body streamed past the cap, the code an announced length over it.
        if (t.bodyTooLarge || outcome.result == CURLE_FILESIZE_EXCEEDED)
            fail(ErrorKind::bodyTooLarge, t.address,
                 "response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
        // The error buffer holds libcurl's more specific message; it stays empty when libcurl
        // wrote none.
        std::string detail = t.errorText[0] ? std::string(t.errorText) : std::string(curl_easy_strerror(outcome.result));
        ErrorKind kind = kindOf(outcome.result);
        if (kind == ErrorKind::timedOut) detail = "timed out (" + detail + ")";
        fail(kind, t.address, detail);
    }
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A transfer that completed without a status line leaves 0 here.
    if (status <= 0) fail(ErrorKind::transport, t.address, "no HTTP response");
    return status;
}

} // namespace platform::net::detail
