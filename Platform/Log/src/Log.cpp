#include "Log/Log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/types.h>
#include <mutex>
#include <optional>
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

// The length of the well-formed UTF-8 character at the start of `text`
// (no overlong form, surrogate or code point past U+10FFFF); 0 when there is none.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0) low = 0xa0;
        if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80) return 0;
    return length;
}

// A log line is one line: a control character from outside text (a setting,
// an address, a server's answer) is written as an escape, so it can neither
// end the line nor forge the next one, nor steer a terminal. C0 controls and
// DEL are written "\n", "\r", "\t" or "\xHH"; C1 controls (U+0080 to U+009F,
// which a terminal may read as escape sequences) "\u00HH"; a byte that is no
// part of a UTF-8 character "\xHH".
std::string escapeControlCharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7f; };
    if (std::all_of(text.begin(), text.end(), [&](char c) { return plain(static_cast<unsigned char>(c)); }))
        return std::string(text);
    std::string escaped;
    escaped.reserve(text.size() + 16);
    const auto byteEscape = [&](unsigned char c) {
        escaped += "\\x";
        escaped += hex[c >> 4];
        escaped += hex[c & 0xf];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plain(c)) {
            escaped += text[i++];
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default: byteEscape(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8Length(text.substr(i));
        if (length == 0) {
            byteEscape(c);
            ++i;
        } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            const auto code = static_cast<unsigned char>(text[i + 1]);
            escaped += "\\u00";
            escaped += hex[code >> 4];
            escaped += hex[code & 0xf];
            i += 2;
        } else {
            escaped.append(text.substr(i, length));
            i += length;
        }
    }
    return escaped;
}

} // namespace

// Outside text in a line is cut (never inside a character) and followed by
// "…" and its whole length, so that a huge name or answer cannot make a
// huge line.
std::string bounded(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Back to the start of the character that the cut would split (a
    // character has three continuation bytes at most; stray ones are escaped
    // like any other byte that is no character).
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++back) --cut;
    return std::string(text.substr(0, cut)) + "\u2026(" + std::to_string(text.size()) + " bytes)";
}

namespace {

// Appends one conversion to the line, whatever its length.
template <class T>
void append(std::string& line, const std::string& directive, T value) {
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) return;
    const std::size_t at = line.size();
    line.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(line.data() + at, static_cast<std::size_t>(n) + 1, directive.c_str(), value);
    line.resize(at + static_cast<std::size_t>(n));
}

// printf, except that each text argument (%s) is bounded first: every text
// that reaches a line from outside comes through one.
std::string format(const char* fmt, va_list args) {
    std::string line;
    va_list ap;
    va_copy(ap, args);
    for (const char* p = fmt; *p != '\0';) {
        if (*p != '%') {
            line += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            line += '%';
            ++p;
            continue;
        }
        // "%" flags width [.precision] length conversion; a "*" takes its number from the arguments.
        std::string head(1, '%');
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) head += *p++;
        const auto number = [&] {
            std::string digits;
            if (*p == '*') {
                ++p;
                digits = std::to_string(va_arg(ap, int));
            } else {
                while (*p >= '0' && *p <= '9') digits += *p++;
            }
            return digits;
        };
        head += number();
        std::optional<std::string> precision;
        if (*p == '.') {
            ++p;
            precision = number();
            // A negative precision (from "*") counts as none, as in printf.
            if (!precision->empty() && precision->front() == '-') precision.reset();
        }
        std::string length;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) length += *p++;
        const char conversion = *p;
        if (conversion == '\0' || std::strchr("diuoxXcpfFeEgGaAs", conversion) == nullptr ||
            (conversion == 's' && !length.empty())) {
            // Nothing else (a wide text, for one) is ever asked for: the
            // compiler checks each format. The rest is kept as it stands.
            line.append(start);
            break;
        }
        ++p;
        if (conversion == 's') {
            const char* text = va_arg(ap, const char*);
            // The program's own precision cuts first (reading no further
            // than it, as printf does); bounding comes after.
            std::string_view view = "(null)";
            if (text != nullptr)
                view = precision ? std::string_view(text, ::strnlen(text, std::strtoul(precision->c_str(), nullptr, 10)))
                                 : std::string_view(text);
            append(line, head + "s", bounded(view).c_str());
            continue;
        }
        const std::string directive = head + (precision ? "." + *precision : "") + length + conversion;
        const bool wide = length == "ll" || length == "q";
        switch (conversion) {
        case 'd':
        case 'i':
            if (wide) append(line, directive, va_arg(ap, long long));
            else if (length == "l") append(line, directive, va_arg(ap, long));
            else if (length == "j") append(line, directive, va_arg(ap, intmax_t));
            else if (length == "z") append(line, directive, va_arg(ap, ssize_t));
            else if (length == "t") append(line, directive, va_arg(ap, ptrdiff_t));
            else append(line, directive, va_arg(ap, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (wide) append(line, directive, va_arg(ap, unsigned long long));
            else if (length == "l") append(line, directive, va_arg(ap, unsigned long));
            else if (length == "j") append(line, directive, va_arg(ap, uintmax_t));
            else if (length == "z") append(line, directive, va_arg(ap, size_t));
            else if (length == "t") append(line, directive, va_arg(ap, ptrdiff_t));
            else append(line, directive, va_arg(ap, unsigned int));
            break;
        case 'c': append(line, directive, va_arg(ap, int)); break;
        case 'p': append(line, directive, va_arg(ap, void*)); break;
        default:  // the floating-point conversions
            if (length == "L") append(line, directive, va_arg(ap, long double));
            else append(line, directive, va_arg(ap, double));
        }
    }
    va_end(ap);
    return escapeControlCharacters(line);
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

namespace {

// A line that cannot be written (the reader went away, the disk is full) is
// dropped; the stream is made ready for the next one.
void writeLine(std::FILE* stream, const std::string& text) {
    std::lock_guard lock(streamMutex());
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    std::clearerr(stream);
}

// One line to the channel's stream (the system log's is mirrored to standard error).
void emit(Channel channel, const char* fmt, va_list args) {
    const std::string text = format(fmt, args);
    if (channel == Channel::system) {
        static std::once_flag opened;
        std::call_once(opened, [] { openlog("zelto", LOG_PID, LOG_USER); });
        syslog(LOG_NOTICE, "%s", text.c_str());
    }
    writeLine(channel == Channel::out ? stdout : stderr, text);
    record(channel, text);
}

} // namespace

void vsystem(const char* fmt, va_list args) { emit(Channel::system, fmt, args); }

void system(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsystem(fmt, args);
    va_end(args);
}

void out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(Channel::out, fmt, args);
    va_end(args);
}

void error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(Channel::error, fmt, args);
    va_end(args);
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
