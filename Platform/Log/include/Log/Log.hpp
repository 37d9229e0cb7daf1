#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// The system log (syslog, identity "zelto", mirrored to standard error) and
// plain standard-output lines. A line is always one line: control characters
// in the formatted text (a line end inside a setting or a server's answer)
// are written as escapes: "\n", "\r", "\t", else "\xHH".
namespace platform::log {

// One printf-style line to the system log.
void system(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vsystem(const char* format, va_list args);

// One printf-style line to standard output (a newline is added).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a line went: the system log or standard output.
enum class Channel { system, out };

struct Line {
    Channel channel;
    std::string text;
};

// Test seam: while one exists, every line (from any thread) is also kept in
// order; nested captures each see the lines written during their lifetime.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    // The texts of one channel, in order.
    std::vector<std::string> texts(Channel channel) const;
    // Texts of both channels that start with the prefix.
    std::vector<std::string> withPrefix(const std::string& prefix) const;
    bool contains(const std::string& text) const;

private:
    friend void record(Channel, const std::string&);
    std::size_t first_ = 0;
};

} // namespace platform::log
