#pragma once

#include "Store/DatabaseQueue.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform::store {

// Named schema steps, each applied once per database file. Applied
// identifiers are kept in a bookkeeping table of the migrator's own, so a
// later opening skips them.
class Migrator {
public:
    using Migration = std::function<void(Connection&)>;

    // Name of the bookkeeping table (one column, `identifier`).
    static constexpr const char* bookkeepingTable = "store_migrations";

    // Adds a step; steps run in the order they were registered. An
    // identifier registered twice is a caller's bug (checked).
    void registerMigration(std::string identifier, Migration migration);

    // Applies every registered step not yet recorded in the file, all in one
    // write transaction, so two processes opening the same new file at once
    // do not both apply a step; a file that has them all is only read.
    // Throws what a step throws; nothing is then recorded or kept. Throws
    // StoreError (layout) when the bookkeeping table is not the migrator's.
    void migrate(DatabaseQueue& queue) const;

    // Whether the file records the step as applied. Throws StoreError
    // (layout) when the bookkeeping table is not the migrator's.
    static bool isRecorded(Connection& connection, const std::string& identifier);

    // Identifiers recorded in the file, in the order they were applied.
    static std::vector<std::string> appliedIdentifiers(DatabaseQueue& queue);

private:
    struct Step {
        std::string identifier;
        Migration migration;
    };
    std::vector<Step> steps_;
};

} // namespace platform::store
