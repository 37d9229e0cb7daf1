#include "Store/Integrity.hpp"

#include "Store/Records.hpp"

namespace platform::store {

namespace {

// The check's finding on one line: its heading ("*** in database main ***")
// dropped, line breaks turned into spaces, as it goes into a log line.
std::string oneLine(std::string finding) {
    if (finding.rfind("*** ", 0) == 0) {
        const auto end = finding.find('\n');
        finding.erase(0, end == std::string::npos ? finding.size() : end + 1);
    }
    for (char& c : finding)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return finding;
}

} // namespace

void quickCheck(Connection& connection) {
    Query check(connection, "PRAGMA quick_check(1)");
    const std::string verdict = check.step() ? check.row().text("quick_check") : "no verdict";
    if (verdict != "ok") throw StoreError(StoreError::Kind::damaged, "quick check: " + oneLine(verdict));
}

} // namespace platform::store
