#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The system log (syslog, identity "zelto", mirrored to standard error) and
// plain standard-output lines. No outside text shapes a line: each text
// argument ("%s") is cut to maxOutsideText bytes, then "…" and its whole
// length; control characters in the formatted line (a line end inside a
// setting or a server's answer, a terminal's escape sequence in a name) are
// written as escapes: "\n", "\r", "\t" or "\xHH" for C0 controls and DEL,
// "\u00HH" for C1 controls, "\xHH" for a byte that is no part of a UTF-8
// character. A line that cannot be written (a reader that went away) is
// dropped; the program goes on.
namespace platform::log {

inline constexpr std::size_t maxOutsideText = 512;

// `text` cut to `limit` bytes (never inside a character) and followed by "…"
// and its whole length, as each text argument of a line is: for lists of
// outside texts built before they are logged.
std::string bounded(std::string_view text, std::size_t limit = maxOutsideText);

// One printf-style line to the system log.
void system(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vsystem(const char* format, va_list args);

// One printf-style line to standard output (a newline is added).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One printf-style line to standard error only, as a program's complaint
// about how it was started (not the system log's business).
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a line went: the system log, standard output or standard error.
enum class Channel { system, out, error };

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
