#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP client over libcurl: GET requests with TLS verification,
// time-outs, a body size cap and cancellation. Plain http is refused except
// for loopback hosts (127.0.0.0/8, localhost, [::1]), which tests use.
// Every function here may be called from many threads at once.
namespace platform::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A byte allowance shared by several transfers, so that a batch of requests
// running at once holds a bounded amount of memory whatever the servers
// send. The buffers that hold the bodies' bytes, counted after content
// decoding, are taken from it; a buffer that grows takes its new size while
// the old one still holds the bytes and gives the old size back after the
// move. A finished body's buffer is not given back: the budget covers the
// whole batch.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Takes `bytes`; false, taking nothing, when that would pass the limit.
    bool take(std::size_t bytes);
    // Returns bytes taken earlier.
    void giveBack(std::size_t bytes) { used_.fetch_sub(bytes); }
    std::size_t used() const { return used_.load(); }
    std::size_t left() const { return limit_ - std::min(limit_, used_.load()); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

struct Request {
    // Absolute address; callers build it from a base address they hold as a setting.
    std::string url;
    // Extra request headers, sent as given (for example {"User-Agent", "..."}). An empty
    // name, a colon in a name, or a CR, LF or NUL anywhere fails with ErrorKind::invalidHeader.
    Headers headers;
    // Limit on the whole transfer; none: only the stall limit applies.
    std::optional<std::chrono::milliseconds> timeout;
    // Limit on connecting (name lookup, TCP and TLS handshakes); none: the stall limit.
    std::optional<std::chrono::milliseconds> connectTimeout;
    // A transfer that moves no byte for this long is abandoned.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
    // Largest body accepted (after content decoding).
    std::size_t maxBodyBytes = 64u * 1024u * 1024u;
    // Shared with the other transfers of a batch; a body that would pass it
    // fails with ErrorKind::budgetExceeded. None: only maxBodyBytes applies.
    std::shared_ptr<ByteBudget> budget;
    // Requesting a stop ends the transfer promptly with ErrorKind::cancelled.
    std::stop_token stop;
};

struct Response {
    long status = 0;
    std::string body;
    // What the body holds of the request's budget: given back by whoever
    // lets the body go before the batch ends.
    std::size_t budgetHeld = 0;
    // Headers of the final response, in order, names as sent by the server.
    Headers headers;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind {
    invalidURL,       // not an address curl can read
    invalidHeader,    // a request header that would not be one well-formed line (see Request::headers)
    insecureScheme,   // not https (http only to loopback hosts)
    cancelled,        // the caller's stop token fired
    timedOut,         // total, connect or stall limit reached
    bodyTooLarge,     // more than maxBodyBytes
    budgetExceeded,   // the request's shared ByteBudget ran out
    connectionFailed, // name lookup or connection refused
    tlsFailed,        // handshake or certificate verification
    transport,        // any other transfer failure
};

class NetError : public std::runtime_error {
public:
    NetError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// Performs a GET. Any HTTP status is a response; failures to get one throw NetError
// (running out of memory while taking the body in is a transport failure).
Response get(const Request& request);

// True for http(s) addresses whose host is 127.0.0.0/8, localhost or [::1].
bool isLoopbackURL(std::string_view url);

// True for an absolute http or https address with a host, as libcurl reads it.
bool isWebURL(std::string_view url);

// base + path with exactly one '/' between them.
std::string joinURL(std::string_view base, std::string_view path);

} // namespace platform::net
