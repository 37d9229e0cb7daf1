#pragma once

#include "Store/Connection.hpp"

namespace platform::store {

// Reads every page of the file and checks that its structure holds
// together (not that rows and indexes agree, which would cost far more).
// Throws StoreError (damaged) with the first problem found.
void quickCheck(Connection& connection);

// Reads the whole file and also checks that every index agrees with its
// table, which the quick check leaves out: it costs about as much as reading
// every row and every index once. Throws StoreError (damaged) with the first
// problem found.
void integrityCheck(Connection& connection);

} // namespace platform::store
