#pragma once

#include "Store/Connection.hpp"

namespace platform::store {

// Reads every page of the file and checks that its structure holds
// together (not that rows and indexes agree, which would cost far more).
// Throws StoreError (damaged) with the first problem found.
void quickCheck(Connection& connection);

} // namespace platform::store
