#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace testsupport {

// An HTTP (or HTTPS) server on 127.0.0.1 at a port the system picks, for
// tests (target ZeltoTestSupportNet). Register routes on `server`, then
// start(); the destructor releases any handler held in hang() and stops it.
class LoopbackServer {
public:
    LoopbackServer() : owned_(std::make_unique<httplib::Server>()), server(*owned_) {}
    // HTTPS with a certificate and key from PEM files.
    LoopbackServer(const std::string& certificateFile, const std::string& keyFile)
        : owned_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())),
          server(*owned_),
          scheme_("https") {}

private:
    std::unique_ptr<httplib::Server> owned_;

public:
    httplib::Server& server;

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    ~LoopbackServer() { stop(); }

    // Binds (the socket listens from here on) and serves on a thread of its own.
    void start() {
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            requests.fetch_add(1);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() only takes effect once the accept loop runs.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        release();
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    std::string url(std::string_view path) const { return base() + std::string(path); }

    // Holds a handler (a stalled server) until release() or the limit.
    void hang(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [this] { return released_; });
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

    // Requests received so far, counted before routing.
    std::atomic<int> requests{0};

private:
    std::string scheme_ = "http";
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

} // namespace testsupport
