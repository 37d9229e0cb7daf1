#include "Store/Integrity.hpp"

#include "Store/Records.hpp"

namespace platform::store {

namespace {

// The check's first finding without its heading ("*** in database main
// ***"). It goes into a log line, whose own escaping keeps it one line.
std::string finding(std::string verdict) {
    if (verdict.rfind("*** ", 0) == 0) {
        const auto end = verdict.find('\n');
        verdict.erase(0, end == std::string::npos ? verdict.size() : end + 1);
    }
    return verdict;
}

void check(Connection& connection, const char* pragma, const char* name) {
    Query check(connection, std::string("PRAGMA ") + pragma + "(1)");
    const std::string verdict = check.step() ? check.row().text(pragma) : "no verdict";
    if (verdict != "ok") throw StoreError(StoreError::Kind::damaged, std::string(name) + ": " + finding(verdict));
}

} // namespace

void quickCheck(Connection& connection) { check(connection, "quick_check", "quick check"); }

void integrityCheck(Connection& connection) { check(connection, "integrity_check", "integrity check"); }

} // namespace platform::store
