#include "Store/Migrator.hpp"

#include "Store/Records.hpp"
#include "Store/Schema.hpp"

#include "Log/Precondition.hpp"

namespace platform::store {
namespace {

constexpr const char* identifierColumn = "identifier";

void createBookkeeping(Connection& connection) {
    createTable(connection, TableDefinition{Migrator::bookkeepingTable, {{identifierColumn, "TEXT"}}, {identifierColumn}});
}

bool isRecorded(Connection& connection, const std::string& identifier) {
    return count(connection, Migrator::bookkeepingTable, {Condition::equals(identifierColumn, identifier)}) > 0;
}

} // namespace

void Migrator::registerMigration(std::string identifier, Migration migration) {
    for (const auto& step : steps_)
        platform::precondition(step.identifier != identifier, "Migrator", "a migration identifier registered twice");
    steps_.push_back({std::move(identifier), std::move(migration)});
}

void Migrator::migrate(DatabaseQueue& queue) const {
    queue.write([&](Connection& connection) {
        createBookkeeping(connection);
        RecordSaver record(connection, bookkeepingTable, {identifierColumn});
        RowEncoder encoder;
        for (const auto& step : steps_) {
            if (isRecorded(connection, step.identifier)) continue;
            step.migration(connection);
            encoder.clear();
            encoder.put(identifierColumn, step.identifier);
            record.save(encoder);
        }
    });
}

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
