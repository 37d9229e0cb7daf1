#pragma once

#include <stdexcept>
#include <string>

namespace platform::store {

// Every failure the store reports. No error type of the database library
// leaves the store: its failures arrive as `database`.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        database,  // the database refused: opening, a statement, a constraint, the disk
        busy,      // another connection held a lock for longer than the wait allowed
        decoding,  // a stored value is not what the record asks for
        stopped,   // the caller asked a write to stop, while it waited or wrote; it was rolled back
        encoding,  // a value cannot be stored (a date outside the years 0001 to 9999)
        damaged,   // the file is not a database, or a page of it is damaged
        layout,    // a table of the file lacks what the program's schema needs
    };

    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The one error a stopped write ends with, wherever the stop found it.
[[noreturn]] inline void throwStopped() { throw StoreError(StoreError::Kind::stopped, "write stopped before its end"); }

} // namespace platform::store
