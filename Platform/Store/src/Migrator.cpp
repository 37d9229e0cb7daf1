/*
 * Keeps an ordered list of named schema steps and runs each one not yet recorded in a one-column
 * bookkeeping table, recording its identifier in the same write. migrate first checks in a read
 * snapshot whether every registered step is already recorded, and takes the write lock only when
 * one is missing. Before the bookkeeping is read, requireLayout refuses a same-named object that
 * does not match its definition. appliedIdentifiers lists the recorded identifiers in rowid order.
 */
#include "Store/Migrator.hpp"

#include "Store/Records.hpp"
#include "Store/Schema.hpp"

#include "Log/Precondition.hpp"

namespace platform::store {
namespace {

// The table's only column is also its key, so its upsert has no other column to update and saving
// an identifier already there does nothing.
constexpr const char* identifierColumn = "identifier";

TableDefinition bookkeeping() {
    return {Migrator::bookkeepingTable, {{identifierColumn, "TEXT"}}, {identifierColumn}};
}

// Whether the step is in the bookkeeping, once its table is known to be there and ours.
bool inBookkeeping(Connection& connection, const std::string& identifier) {
    return count(connection, Migrator::bookkeepingTable, {Condition::equals(identifierColumn, identifier)}) > 0;
}

} // namespace

// Throws a layout StoreError when an object of the bookkeeping's name does not fit its definition;
// an absent table means nothing is recorded.
bool Migrator::isRecorded(Connection& connection, const std::string& identifier) {
    requireLayout(connection, bookkeeping());
    if (!tableExists(connection, bookkeepingTable)) return false;
    return inBookkeeping(connection, identifier);
}

// Steps run in the order they are registered, and a duplicate identifier fails the precondition.
void Migrator::registerMigration(std::string identifier, Migration migration) {
    for (const auto& step : steps_)
        platform::precondition(step.identifier != identifier, "Migrator", "a migration identifier registered twice");
    steps_.push_back({std::move(identifier), std::move(migration)});
}

void Migrator::migrate(DatabaseQueue& queue) const {
    // A file that has every step needs no write, so a writer elsewhere that
    // holds the lock for long does not keep it from being opened.
    const bool current = queue.readSnapshot([&](Connection& connection) {
        requireLayout(connection, bookkeeping());
        if (!tableExists(connection, bookkeepingTable)) return false;
        for (const auto& step : steps_)
            if (!inBookkeeping(connection, step.identifier)) return false;
        return true;
    });
    if (current) return;
    // Each step is checked again inside the write, so a step recorded by another connection since
    // the snapshot is skipped rather than run twice.
    queue.write([&](Connection& connection) {
        createTable(connection, bookkeeping());
        // Every save holds the same single column, so the saver prepares its upsert once and
        // reuses it for each step.
        RecordSaver record(connection, bookkeepingTable, {identifierColumn});
        RowEncoder encoder;
        for (const auto& step : steps_) {
            if (inBookkeeping(connection, step.identifier)) continue;
            step.migration(connection);
            // Without the clear, each step would add its identifier to the previous ones, and the
            // save would carry more columns than the table has.
            encoder.clear();
            encoder.put(identifierColumn, step.identifier);
            record.save(encoder);
        }
    });
}

// Checks no layout, and gives an empty list when the table is absent.
std::vector<std::string> Migrator::appliedIdentifiers(DatabaseQueue& queue) {
    return queue.read([](Connection& connection) {
        std::vector<std::string> identifiers;
        if (!tableExists(connection, bookkeepingTable)) return identifiers;
        Query query(connection, "SELECT identifier FROM " + quoteIdentifier(bookkeepingTable) + " ORDER BY rowid");
        while (query.step()) identifiers.push_back(query.row().text(identifierColumn));
        return identifiers;
    });
}

} // namespace platform::store
