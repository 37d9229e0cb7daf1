#include "Log/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace platform::log {

namespace {

struct Recorder {
    std::mutex mutex;
    int captures = 0;
    std::vector<Line> lines;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

// A log line is one line: a control character from outside text (a setting,
// an address, a server's answer) is written as an escape, so it can neither
// end the line nor forge the next one.
std::string escapeControlCharacters(std::string text) {
    const auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    if (std::none_of(text.begin(), text.end(), isControl)) return text;
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isControl(c)) {
            escaped += ch;
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            escaped += "\\x";
            escaped += hex[c >> 4];
            escaped += hex[c & 0xf];
        }
        }
    }
    return escaped;
}

std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(n));
    return escapeControlCharacters(std::move(text));
}

std::mutex& streamMutex() {
    static std::mutex m;
    return m;
}

} // namespace

void record(Channel channel, const std::string& text) {
    auto& r = recorder();
    std::lock_guard lock(r.mutex);
    if (r.captures > 0) r.lines.push_back({channel, text});
}

void vsystem(const char* fmt, va_list args) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("zelto", LOG_PID, LOG_USER); });
    const std::string text = format(fmt, args);
    syslog(LOG_NOTICE, "%s", text.c_str());
    {
        std::lock_guard lock(streamMutex());
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    record(Channel::system, text);
}

void system(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsystem(fmt, args);
    va_end(args);
}

void out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = format(fmt, args);
    va_end(args);
    {
        std::lock_guard lock(streamMutex());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    record(Channel::out, text);
}

Capture::Capture() {
    auto& r = recorder();
    std::lock_guard lock(r.mutex);
    ++r.captures;
    first_ = r.lines.size();
}

Capture::~Capture() {
    auto& r = recorder();
    std::lock_guard lock(r.mutex);
    if (--r.captures == 0) r.lines.clear();
}

std::vector<Line> Capture::lines() const {
    auto& r = recorder();
    std::lock_guard lock(r.mutex);
    return {r.lines.begin() + static_cast<std::ptrdiff_t>(std::min(first_, r.lines.size())), r.lines.end()};
}

std::vector<std::string> Capture::texts(Channel channel) const {
    std::vector<std::string> result;
    for (auto& line : lines())
        if (line.channel == channel) result.push_back(line.text);
    return result;
}

std::vector<std::string> Capture::withPrefix(const std::string& prefix) const {
    std::vector<std::string> result;
    for (auto& line : lines())
        if (line.text.rfind(prefix, 0) == 0) result.push_back(line.text);
    return result;
}

bool Capture::contains(const std::string& text) const {
    for (auto& line : lines())
        if (line.text == text) return true;
    return false;
}

} // namespace platform::log
