#pragma once

#include "DataFixture.hpp"

#include "TestSupport/Assets.hpp"
#include "TestSupport/LoopbackServer.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// How the test service answers one group's request.
enum class Answer {
    groupFile,     // the real group file from the shared assets
    made,          // a made-up text given with setText
    status404,
    status500,
    garbageBytes,  // 200 with bytes that are not UTF-8
    garbageText,   // 200 with UTF-8 noise that holds no element set
    truncated,     // 200 whose body ends before its Content-Length
    stall,         // accepts, then sends nothing until released
    empty,         // 200 with an empty body
};

// An element-set service on 127.0.0.1 answering each group as told.
class GroupServer {
public:
    GroupServer() {
        server_.server.Get("/NORAD/elements/gp.php", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string group =
                req.has_param("CATNR") ? "CATNR=" + req.get_param_value("CATNR") : req.get_param_value("GROUP");
            Answer answer;
            std::string text;
            std::chrono::milliseconds delay;
            {
                std::lock_guard lock(mutex_);
                ++requests_[group];
                const auto it = answers_.find(group);
                answer = it == answers_.end() ? Answer::groupFile : it->second;
                text = texts_[group];
                delay = delays_[group];
            }
            std::this_thread::sleep_for(delay);
            respond(answer, group, text, res);
        });
        server_.start();
        // A server stopped before it listens would never stop: wait for it.
        while (!server_.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void set(const std::string& group, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[group] = answer;
    }
    void setText(const std::string& group, std::string text) {
        std::lock_guard lock(mutex_);
        answers_[group] = Answer::made;
        texts_[group] = std::move(text);
    }
    void delay(const std::string& group, std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        delays_[group] = by;
    }
    int requests(const std::string& group) {
        std::lock_guard lock(mutex_);
        return requests_[group];
    }
    int totalRequests() const { return server_.requests.load(); }
    std::string base() const { return server_.base(); }

    static std::string groupFile(const std::string& group) { return readAsset("tle/" + group + ".tle"); }

private:
    void respond(Answer answer, const std::string& group, const std::string& text, httplib::Response& res) {
        switch (answer) {
        case Answer::groupFile: res.set_content(groupFile(group), "text/plain"); break;
        case Answer::made: res.set_content(text, "text/plain"); break;
        case Answer::status404: res.status = 404; res.set_content("No such group", "text/plain"); break;
        case Answer::status500: res.status = 500; break;
        case Answer::garbageBytes: res.set_content(std::string("\xff\xfe\x80 GPS\xc0\xaf\n1 25544U", 16), "text/plain"); break;
        case Answer::garbageText: res.set_content("<html><body>Service busy &mdash; try later</body></html>\n", "text/html"); break;
        case Answer::empty: res.set_content("", "text/plain"); break;
        case Answer::truncated: {
            auto body = std::make_shared<std::string>(groupFile(group));
            // Promise the whole file, send the first half, then drop the connection.
            res.set_content_provider(body->size(), "text/plain",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
            break;
        }
        case Answer::stall:
            server_.hang();
            res.status = 500;
            break;
        }
    }

    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, int> requests_;
    // Last, so it stops (and its handlers end) before the tables above go.
    testsupport::LoopbackServer server_;
};

} // namespace testsupport
