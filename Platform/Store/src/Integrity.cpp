#include "Store/Integrity.hpp"

#include "Store/Records.hpp"

namespace platform::store {

void quickCheck(Connection& connection) {
    Query check(connection, "PRAGMA quick_check(1)");
    const std::string verdict = check.step() ? check.row().text("quick_check") : "no verdict";
    if (verdict != "ok") throw StoreError(StoreError::Kind::damaged, "quick check: " + verdict);
}

} // namespace platform::store
