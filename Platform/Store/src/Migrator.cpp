#include "Store/Migrator.hpp"

#include "Store/Schema.hpp"

#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace platform::store {
namespace {

void createBookkeeping(SQLite::Database& db) {
    createTable(db, TableDefinition{Migrator::bookkeepingTable,
                                    {{"identifier", "TEXT"}},
                                    {"identifier"}});
}

bool isRecorded(SQLite::Database& db, const std::string& identifier) {
    SQLite::Statement query(db, "SELECT 1 FROM " + quoteIdentifier(Migrator::bookkeepingTable) +
                                    " WHERE identifier = ?");
    query.bind(1, identifier);
    return query.executeStep();
}

} // namespace

void Migrator::registerMigration(std::string identifier, Migration migration) {
    for (const auto& step : steps_)
        if (step.identifier == identifier)
            throw std::invalid_argument("migration registered twice: " + identifier);
    steps_.push_back({std::move(identifier), std::move(migration)});
}

void Migrator::migrate(DatabaseQueue& queue) const {
    queue.write([&](SQLite::Database& db) {
        createBookkeeping(db);
        for (const auto& step : steps_) {
            if (isRecorded(db, step.identifier)) continue;
            step.migration(db);
            SQLite::Statement record(db, "INSERT INTO " + quoteIdentifier(bookkeepingTable) +
                                             " (identifier) VALUES (?)");
            record.bind(1, step.identifier);
            record.exec();
        }
    });
}

std::vector<std::string> Migrator::appliedIdentifiers(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) {
        std::vector<std::string> identifiers;
        if (!db.tableExists(bookkeepingTable)) return identifiers;
        SQLite::Statement query(db, "SELECT identifier FROM " + quoteIdentifier(bookkeepingTable) +
                                        " ORDER BY rowid");
        while (query.executeStep()) identifiers.push_back(query.getColumn(0).getString());
        return identifiers;
    });
}

} // namespace platform::store
