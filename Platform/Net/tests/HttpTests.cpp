/*
 * Exercises the GET client against a local test server on loopback addresses: statuses, headers,
 * body caps, the shared byte budget, cancellation, time-outs, scheme and redirect refusal,
 * certificate checks, header validation and exceptions thrown from the body sink. HttpTest
 * registers its routes in SetUp before starting the server; the free-standing tests build their
 * own servers or none. Most cases call platform::net::get, while runSteps runs configure, transfer
 * and classify separately so a test can pass its own body sink or add an option to the configured
 * handle.
 */
#include "Net/Http.hpp"
#include "TestSupport/LoopbackServer.hpp"
#include "Transfer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::net::ErrorKind;
using platform::net::NetError;
using platform::net::Request;
namespace detail = platform::net::detail;

namespace {

// One GET through the transfer's steps, as get() runs them; `adjust` may add to the configured handle.
long runSteps(const Request& r, detail::BodySink sink, const std::function<void(CURL*)>& adjust = {}) {
    // The Transfer stays on this frame for the whole call, as libcurl holds pointers into it.
    detail::Transfer t;
    detail::configure(t, r, std::move(sink));
    // Runs after configure, so the adjustment lands on top of the options get() would use.
    if (adjust) adjust(t.easy.get());
    return detail::classify(t, detail::transfer(t));
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = local.server;
        // /hello echoes the User-Agent so a test can see which header reached the server.
        s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            res.set_content("hello from " + req.get_header_value("User-Agent"), "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("server fault", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // 10000 bytes sent with a Content-Length, so a smaller cap is refused from the
            // announced length.
            res.set_content(std::string(10000, 'x'), "text/plain");
        });
        // No length announced: the cap must stop the body as it streams in.
        s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::string piece(1000, 'y');
                // Ten writes of 1000 bytes: the same 10000 bytes as /big, but with no length
                // announced.
                for (int i = 0; i < 10; ++i) sink.write(piece.data(), piece.size());
                sink.done();
                return true;
            });
        });
        // 4 MiB of text that the server compresses for a client that accepts it.
        s.Get("/compressible", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                const std::string piece(64 * 1024, '0');
                for (int i = 0; i < 64; ++i)
                    if (!sink.write(piece.data(), piece.size())) return false;
                sink.done();
                return true;
            });
        });
        // Sends as fast as the client takes, until it hangs up (or 1 GiB).
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string piece(64 * 1024, 'z');
                for (int i = 0; i < 16 * 1024; ++i)
                    if (!sink.is_writable() || !sink.write(piece.data(), piece.size())) return false;
                sink.done();
                return true;
            });
        });
        // Accepts the connection, then sends nothing.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            local.hang();
            res.set_content("late", "text/plain");
        });
        local.start();
    }

    Request at(std::string_view path) {
        Request r;
        r.url = local.url(path);
        return r;
    }

    // Static so that a lambda on another thread can call it without the fixture.
    static ErrorKind kindOfFailure(const Request& r) {
        try {
            platform::net::get(r);
        } catch (const NetError& e) {
            EXPECT_NE(std::string(e.what()), "");
            return e.kind();
        }
        // A success records a test failure here, whatever the caller then compares.
        ADD_FAILURE() << "request to " << r.url << " succeeded";
        return ErrorKind::transport;
    }

    testsupport::LoopbackServer local;
};

TEST_F(HttpTest, SuccessCarriesStatusBodyHeadersAndSendsCustomHeaders) {
    auto r = at("/hello");
    r.headers = {{"User-Agent", "ZeltoTest/1.0"}};
    r.timeout = 5s;
    auto res = platform::net::get(r);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello from ZeltoTest/1.0");
    EXPECT_EQ(res.header("x-reply"), "yes");
    EXPECT_EQ(res.header("Content-Type"), "text/plain");
    EXPECT_FALSE(res.header("X-Absent"));
}

TEST_F(HttpTest, ErrorStatusesAreResponsesNotFailures) {
    for (auto [path, status, body] : {std::tuple{"/missing", 404L, "no such thing"},
                                      std::tuple{"/broken", 500L, "server fault"},
                                      std::tuple{"/nowhere", 404L, ""}}) {
        SCOPED_TRACE(path);
        auto res = platform::net::get(at(path));
        EXPECT_EQ(res.status, status);
        if (*body) {
            EXPECT_EQ(res.body, body);
        }
    }
}

TEST_F(HttpTest, BodyOverTheCapFailsWithAnnouncedOrStreamedLength) {
    for (const char* path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        auto r = at(path);
        // 4096 is under the 10000-byte body: /big fails on its announced length, /big-chunked in
        // onBody once the streamed bytes pass the cap.
        r.maxBodyBytes = 4096;
        EXPECT_EQ(kindOfFailure(r), ErrorKind::bodyTooLarge);
        r.maxBodyBytes = 10000; // exactly the body's size is allowed
        EXPECT_EQ(platform::net::get(r).body.size(), 10000u);
    }
}

TEST_F(HttpTest, SharedBudgetBoundsWhatABatchTakesInCountingDecodedBytes) {
    // The premise of the compressed case: few bytes travel, 4 MiB arrive.
    const auto plain = platform::net::get(at("/compressible"));
    // Without compression the decoded-bytes case below would prove nothing.
    ASSERT_TRUE(plain.header("Content-Encoding")) << "the server did not compress";
    ASSERT_EQ(plain.body.size(), 4u << 20);

    struct Step {
        const char* path;
        std::optional<ErrorKind> failure;  // none: success
    };
    struct Case {
        const char* name;
        std::size_t limit;
        std::vector<Step> steps;  // requests in turn on one budget
    };
    const std::optional<ErrorKind> ok, over = ErrorKind::budgetExceeded;
    // Two 10000-byte bodies fit in 40000 even while a growing buffer holds its old and new size at
    // once.
    for (const Case& c : {Case{"both bodies fit", 40000, {{"/big", ok}, {"/big", ok}}},
                          // Growing, a buffer holds its old and its new size at once.
                          Case{"a body larger than what is left", 25000,
                               {{"/big", ok}, {"/compressible", over}, {"/hello", ok}}},
                          Case{"decoded bytes count, not those sent", 1u << 20, {{"/compressible", over}}},
                          Case{"a body without an end", 8u << 20, {{"/endless", over}}}}) {
        SCOPED_TRACE(c.name);
        const auto budget = std::make_shared<platform::net::ByteBudget>(c.limit);
        for (const auto& [path, failure] : c.steps) {
            auto r = at(path);
            r.budget = budget;
            if (failure) {
                EXPECT_EQ(kindOfFailure(r), *failure) << path;
            } else {
                EXPECT_EQ(platform::net::get(r).status, 200) << path;
            }
        }
        // Finished bodies keep what they took, yet used() never passes the limit.
        EXPECT_LE(budget->used(), c.limit);
    }

    // Requests at once: together they never take more than the budget.
    auto budget = std::make_shared<platform::net::ByteBudget>(25000);
    std::vector<std::future<bool>> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            auto r = at("/big");
            r.budget = budget;
            try {
                return platform::net::get(r).body.size() == 10000;
            } catch (const NetError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::budgetExceeded) << e.what();
                return false;
            }
        }));
    int succeeded = 0;
    for (auto& result : results) succeeded += result.get() ? 1 : 0;
    EXPECT_LE(succeeded, 2);
    EXPECT_LE(budget->used(), 25000u);
}

// A body arriving faster than it is taken in: no piece is handed on once a
// stop is requested, even when libcurl has more of it at hand.
TEST_F(HttpTest, StopEndsATransferThatIsStillReceiving) {
    std::stop_source source;
    auto r = at("/endless");
    r.stop = source.get_token();
    int pieces = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
        // The sink asks for a stop on its first piece; onBody checks the token before calling the
        // sink, so no second piece gets through.
        runSteps(r, [&](std::string_view) {
            ++pieces;
            source.request_stop();
        });
        ADD_FAILURE() << "an endless body ended";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::cancelled) << e.what();
    }
    EXPECT_EQ(pieces, 1);
    // The bound shows a prompt end, far short of the endless body's 1 GiB.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(HttpTest, StalledTransferIsCancelledFromAnotherThread) {
    std::stop_source source;
    auto r = at("/stall");
    r.stop = source.get_token();
    auto started = std::chrono::steady_clock::now();
    // r is copied into the thread, so its stop token is shared with source.
    auto pending = std::async(std::launch::async, [r] { return kindOfFailure(r); });
    std::this_thread::sleep_for(200ms);
    // The stop callback wakes curl_multi_poll on the other thread, so cancelling need not wait out
    // a poll.
    source.request_stop();
    EXPECT_EQ(pending.get(), ErrorKind::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(HttpTest, AlreadyCancelledTokenSendsNothing) {
    std::stop_source source;
    source.request_stop();
    auto r = at("/hello");
    r.stop = source.get_token();
    // configure fails on the token before a handle exists, so the server receives nothing.
    EXPECT_EQ(kindOfFailure(r), ErrorKind::cancelled);
    EXPECT_EQ(local.requests.load(), 0);
}

TEST_F(HttpTest, TotalAndStallTimeoutsEndAHangingServer) {
    auto r = at("/stall");
    // The total limit ends with libcurl's time-out code; the second request has no total limit and
    // is ended by the stall check in transfer().
    r.timeout = 300ms;
    EXPECT_EQ(kindOfFailure(r), ErrorKind::timedOut);
    auto s = at("/stall");
    s.stallTimeout = 300ms;
    EXPECT_EQ(kindOfFailure(s), ErrorKind::timedOut);
}

TEST(Http, RefusesPlainHttpExceptLoopbackAndOtherSchemes) {
    // Plain http to outside hosts, ftp even to a loopback host, a file address with no host, and a
    // name that only begins like 127.0.0.1.
    for (const char* url : {"http://example.com/x", "http://10.0.0.1/", "ftp://127.0.0.1/file",
                            "file:///etc/passwd", "http://127.0.0.1.example.com/"}) {
        SCOPED_TRACE(url);
        Request r;
        r.url = url;
        try {
            platform::net::get(r);
            ADD_FAILURE() << "accepted";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::insecureScheme);
            // The message says https is required.
            EXPECT_NE(std::string(e.what()).find("https"), std::string::npos);
        }
    }
    Request bad;
    bad.url = "not an address";
    // The inner catch checks the kind and rethrows, so EXPECT_THROW also checks the type.
    EXPECT_THROW(
        {
            try {
                platform::net::get(bad);
            } catch (const NetError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::invalidURL);
                throw;
            }
        },
        NetError);
}

TEST(Http, LoopbackAddresses) {
    for (const char* url : {"http://127.0.0.1:8080/a", "http://127.255.1.2/", "http://localhost/x",
                            "http://LOCALHOST:99/", "http://[::1]:8080/", "https://example.com/"}) {
        // Every address but the https one is loopback; LOCALHOST passes because parseAddress
        // lowers the host.
        bool expected = std::string_view(url).find("example") == std::string_view::npos;
        EXPECT_EQ(platform::net::isLoopbackURL(url), expected) << url;
    }
    // A first octet of 128, another IPv6 address, a name that only starts with localhost, and a
    // loopback host under ftp.
    for (const char* url : {"http://128.0.0.1/", "http://[::2]/", "http://localhost.example/", "ftp://127.0.0.1/"})
        EXPECT_FALSE(platform::net::isLoopbackURL(url)) << url;
}

TEST(Http, UntrustedCertificateIsRefused) {
    const std::string fixtures = ZELTO_TEST_FIXTURES_DIR;
    // The fixture certificate is self-signed and not given to libcurl here, so verification must
    // fail.
    testsupport::LoopbackServer tls(fixtures + "/loopback-cert.pem", fixtures + "/loopback-key.pem");
    tls.server.Get("/secret", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    tls.start();
    Request r;
    r.url = tls.url("/secret");
    r.timeout = 5s;
    ASSERT_TRUE(r.url.starts_with("https://"));
    try {
        platform::net::get(r);
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::tlsFailed) << e.what();
    }
    // The handshake fails before any request is sent.
    EXPECT_EQ(tls.requests.load(), 0);
}

TEST(Http, ConnectionRefusedIsAConnectionFailure) {
    int port;
    {
        // The server is gone once the block ends, leaving a loopback port where nothing is
        // expected to listen.
        testsupport::LoopbackServer closed;
        closed.start();
        port = closed.port();
    }
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    r.timeout = 5s;
    try {
        platform::net::get(r);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::connectionFailed) << e.what();
    }
}

TEST_F(HttpTest, HeadersThatCouldSplitTheRequestAreRefusedBeforeSending) {
    using namespace std::string_literals;
    // Each case has a CR, LF or NUL in the name or value, a colon in the name, or an empty name;
    // the s suffix keeps the NUL inside the string.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"X-Evil", "a\r\nHost: elsewhere"},
             {"X-Evil", "a\nb"},
             {"X-Evil", "a\rb"},
             {"X-Evil", "cut\0short"s},
             {"X-Evil\r\nHost", "elsewhere"},
             {"Host: elsewhere\nX", "1"},
             {"X:Y", "1"},
             {"", "1"}}) {
        SCOPED_TRACE(testing::PrintToString(name) + " " + testing::PrintToString(value));
        auto r = at("/hello");
        r.headers = {{"User-Agent", "ZeltoTest/1.0"}, {name, value}};
        try {
            platform::net::get(r);
            ADD_FAILURE() << "sent";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::invalidHeader);
            const std::string what = e.what();
            // A name is quoted only when the name itself passed, so the message holds no line
            // break.
            EXPECT_TRUE(what.starts_with("HTTP GET " + r.url + ": request header")) << what;
            EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
        }
    }
    // Refusal happens in configure, so none of the cases reaches the server.
    EXPECT_EQ(local.requests.load(), 0);
    // An empty value is sent as an empty header, not refused.
    auto r = at("/hello");
    // X-Empty goes out as "X-Empty;", libcurl's form for an empty header.
    r.headers = {{"X-Empty", ""}};
    EXPECT_EQ(platform::net::get(r).status, 200);
}

TEST_F(HttpTest, AnExceptionInsideACallbackStopsTheTransferAndComesBackAsANetError) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        ErrorKind kind;
        std::string text;
    };
    const std::string url = local.url("/big-chunked");
    // bad_alloc and runtime_error come back as transport with their text appended, an int with no
    // text, and a NetError with its own kind and message.
    for (const Case& c : {Case{"out of memory", [] { throw std::bad_alloc(); }, ErrorKind::transport,
                               "HTTP GET " + url + ": handling the response failed: std::bad_alloc"},
                          Case{"other exception", [] { throw std::runtime_error("disk full"); }, ErrorKind::transport,
                               "HTTP GET " + url + ": handling the response failed: disk full"},
                          Case{"not an exception type", [] { throw 42; }, ErrorKind::transport,
                               "HTTP GET " + url + ": handling the response failed"},
                          Case{"the layer's own error, passed on", [] { throw NetError(ErrorKind::bodyTooLarge, "full"); },
                               ErrorKind::bodyTooLarge, "full"}}) {
        SCOPED_TRACE(c.name);
        int pieces = 0;
        try {
            runSteps(at("/big-chunked"), [&](std::string_view) {
                ++pieces;
                c.raise();
            });
            ADD_FAILURE() << "succeeded";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(pieces, 1) << "the transfer went on after the sink threw";
    }
    // A later request still succeeds after the aborted ones.
    EXPECT_EQ(platform::net::get(at("/hello")).status, 200);
}

TEST(Http, HttpsIsNotRedirectedToPlainHttp) {
    const std::string fixtures = ZELTO_TEST_FIXTURES_DIR;
    const std::string certificate = fixtures + "/loopback-cert.pem";
    testsupport::LoopbackServer plain;
    plain.server.Get("/landed", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    plain.start();
    testsupport::LoopbackServer tls(certificate, fixtures + "/loopback-key.pem");
    tls.server.Get("/landed", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    // /to redirects, with the status named in the query, to /landed on the server the scheme
    // parameter picks.
    tls.server.Get("/to", [&](const httplib::Request& req, httplib::Response& res) {
        const auto& target = req.get_param_value("scheme") == "http" ? plain : tls;
        res.set_redirect(target.url("/landed"), std::stoi(req.get_param_value("status")));
    });
    tls.start();
    // The test trusts its own certificate; every other option is as get() sets it.
    const auto trustTheFixture = [&](CURL* c) { curl_easy_setopt(c, CURLOPT_CAINFO, certificate.c_str()); };

    // Each of the five redirect statuses is followed to https and refused to http.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        Request r;
        r.timeout = 5s;
        std::string body;
        const auto collect = [&](std::string_view piece) { body.append(piece); };
        r.url = tls.url("/to?scheme=https&status=" + std::to_string(status));
        EXPECT_EQ(runSteps(r, collect, trustTheFixture), 200);
        EXPECT_EQ(body, "secure");

        // libcurl refuses the http target under CURLOPT_REDIR_PROTOCOLS_STR with an
        // unsupported-protocol code, which kindOf maps to insecureScheme.
        r.url = tls.url("/to?scheme=http&status=" + std::to_string(status));
        try {
            runSteps(r, collect, trustTheFixture);
            ADD_FAILURE() << "followed to plain http";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::insecureScheme) << e.what();
        }
    }
    // No redirect reached the plain server.
    EXPECT_EQ(plain.requests.load(), 0);
}

TEST_F(HttpTest, ManyRequestsAtOnceFromManyThreads) {
    std::vector<std::future<std::string>> results;
    // Each thread sends its own User-Agent; the echoed bodies show concurrent requests did not mix
    // headers or bodies.
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [this, i] {
            auto r = at("/hello");
            r.headers = {{"User-Agent", "agent-" + std::to_string(i)}};
            return platform::net::get(r).body;
        }));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i].get(), "hello from agent-" + std::to_string(i));
}

TEST(Http, WebURLs) {
    for (const char* url : {"https://example.com/download", "http://127.0.0.1:8/x?y=1"})
        EXPECT_TRUE(platform::net::isWebURL(url)) << url;
    for (const char* url : {"", "not a url", "ftp://example.com/", "https://", "mailto:a@b.c", "https://exa mple.com/"})
        EXPECT_FALSE(platform::net::isWebURL(url)) << url;
}

TEST(Http, JoinURL) {
    // Slashes at the joint are trimmed on both sides and exactly one put back.
    EXPECT_EQ(platform::net::joinURL("https://a.example/", "/api/x.json"), "https://a.example/api/x.json");
    EXPECT_EQ(platform::net::joinURL("https://a.example", "api/x.json"), "https://a.example/api/x.json");
}

} // namespace
