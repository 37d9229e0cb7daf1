#include "ZeltoData/SatelliteDatabase.hpp"

#include "Store/Integrity.hpp"
#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"

namespace zelto {

namespace store = platform::store;
using C = SatelliteRecord::Columns;

namespace {

const store::TableDefinition& satellitesTable() {
    static const store::TableDefinition table{SatelliteRecord::databaseTableName,
                                              {{C::noradID, "INTEGER"},
                                               {C::name, "TEXT"},
                                               {C::line1, "TEXT"},
                                               {C::line2, "TEXT"},
                                               {C::epochDate, "DATETIME"},
                                               {C::inclination, "DOUBLE"},
                                               {C::raan, "DOUBLE"},
                                               {C::eccentricity, "DOUBLE"},
                                               {C::argOfPerigee, "DOUBLE"},
                                               {C::meanAnomaly, "DOUBLE"},
                                               {C::meanMotion, "DOUBLE"},
                                               {C::bstar, "DOUBLE"},
                                               {C::epochYear, "INTEGER"},
                                               {C::epochDay, "DOUBLE"},
                                               {C::groupID, "TEXT"},
                                               {C::lastUpdated, "DATETIME"}},
                                              {C::noradID, C::groupID}};
    return table;
}

store::Filter inGroup(std::string_view group) { return {store::Condition::equals(C::groupID, std::string(group))}; }

// The rows the filter lets through and `wanted` accepts by NORAD number. A
// row that does not decode is counted and passed over, so one damaged row
// never hides the others; a later save for its key replaces it.
template <class Wanted>
SatelliteDatabase::Fetched decodable(store::Connection& db, const store::Filter& filter, Wanted&& wanted) {
    SatelliteDatabase::Fetched fetched;
    store::forEachRow(db, SatelliteRecord::databaseTableName, filter, [&](const store::Row& row) {
        try {
            if (wanted(row.int64(C::noradID))) fetched.records.push_back(SatelliteRecord::decode(row));
        } catch (const store::StoreError& error) {
            if (error.kind() != store::StoreError::Kind::decoding) throw;
            ++fetched.undecodable;
        }
    });
    return fetched;
}

std::vector<SatelliteRecord> decodable(store::Connection& db, const store::Filter& filter) {
    return decodable(db, filter, [](int64_t) { return true; }).records;
}

} // namespace

SatelliteDatabase::SatelliteDatabase(const std::filesystem::path& path, CatalogueOpening opening)
    : queue_(path, store::DatabaseQueue::LogSwitch::whenAsked, opening.lockWaitAllowance) {
    open();
    if (opening.logSwitch == store::DatabaseQueue::LogSwitch::whenAsked) return;
    // Checked before the switch, which writes to the file: a file that
    // fails the check is moved aside as it was. An empty catalogue takes the
    // log after its seed (see seedIfEmpty).
    if (hasRows()) queue_.preferWriteAheadLog();
}

SatelliteDatabase::SatelliteDatabase() { open(); }

void SatelliteDatabase::open() {
    // A file that is no catalogue is told apart from one that is merely
    // locked: the check only reads, and throws `damaged` or `layout`. It
    // reads one state of the file: another saver creating the same new
    // catalogue commits its table and bookkeeping together, and a check that
    // saw the one without the other would take that file for a foreign one.
    queue_.readSnapshot([](store::Connection& db) {
        store::quickCheck(db);
        store::requireLayout(db, satellitesTable());
        // The migration would not make the table again: every read would fail.
        if (!store::tableExists(db, SatelliteRecord::databaseTableName) &&
            store::Migrator::isRecorded(db, migrationIdentifier))
            throw store::StoreError(store::StoreError::Kind::layout,
                                    "table \"satellites\" is missing, though its migration is recorded");
    });
    store::Migrator migrator;
    migrator.registerMigration(migrationIdentifier, [](store::Connection& db) {
        store::createTable(db, satellitesTable());
        store::createIndex(db, "idx_satellites_groupID", SatelliteRecord::databaseTableName, {C::groupID});
        store::createIndex(db, "idx_satellites_name", SatelliteRecord::databaseTableName, {C::name});
    });
    migrator.migrate(queue_);
}

std::vector<SatelliteRecord> SatelliteDatabase::fetchAll() {
    return queue_.read([](store::Connection& db) { return decodable(db, {}); });
}

std::vector<SatelliteRecord> SatelliteDatabase::fetch(std::string_view group) {
    return queue_.read([&](store::Connection& db) { return decodable(db, inGroup(group)); });
}

SatelliteDatabase::Fetched SatelliteDatabase::fetch(std::string_view group, const std::function<bool(int64_t)>& wanted) {
    return queue_.read([&](store::Connection& db) { return decodable(db, inGroup(group), wanted); });
}

std::vector<SatelliteRecord> SatelliteDatabase::search(std::string_view name) {
    return queue_.read([&](store::Connection& db) {
        return decodable(db, {store::Condition::like(C::name, "%" + std::string(name) + "%")});
    });
}

int64_t SatelliteDatabase::count() {
    return queue_.read([](store::Connection& db) { return store::count(db, SatelliteRecord::databaseTableName); });
}

int64_t SatelliteDatabase::count(std::string_view group) {
    return queue_.read([&](store::Connection& db) {
        return store::count(db, SatelliteRecord::databaseTableName, inGroup(group));
    });
}

std::optional<Date> SatelliteDatabase::lastSyncDate(std::string_view group) {
    const auto newest = queue_.read([&](store::Connection& db) {
        return store::maximumDate(db, SatelliteRecord::databaseTableName, C::lastUpdated, inGroup(group));
    });
    if (!newest) return std::nullopt;
    return Date::fromUnix(*newest);
}

std::vector<Date> SatelliteDatabase::syncDates(std::string_view group) {
    return queue_.read([&](store::Connection& db) {
        const auto filter = inGroup(group);
        store::Query query(db, store::selectSQL("DISTINCT " + store::quoteIdentifier(C::lastUpdated) + " AS \"stamp\"",
                                                SatelliteRecord::databaseTableName, filter));
        query.bind(filter);
        std::vector<Date> dates;
        while (query.step())
            if (const auto stamp = query.row().dateIfAny("stamp")) dates.push_back(Date::fromUnix(*stamp));
        return dates;
    });
}

void SatelliteDatabase::insertOrUpdate(const std::vector<SatelliteRecord>& records, std::stop_token stop) {
    queue_.write([&](store::Connection& db) { store::save(db, records, stop); }, stop);
}

bool SatelliteDatabase::seedIfEmpty(const std::vector<SatelliteRecord>& records) {
    const bool seeded = !records.empty() && queue_.write([&](store::Connection& db) {
        if (!store::isEmpty(db, SatelliteRecord::databaseTableName)) return false;
        store::save(db, records);
        return true;
    });
    // A catalogue just filled is known whole; one found with rows keeps its
    // journal until its opening's policy switches it.
    if (seeded) queue_.preferWriteAheadLog();
    return seeded;
}

bool SatelliteDatabase::isReadOnly() { return queue_.isReadOnly(); }

bool SatelliteDatabase::hasRows() {
    return queue_.read([](store::Connection& db) { return !store::isEmpty(db, SatelliteRecord::databaseTableName); });
}

bool SatelliteDatabase::hasRowsIn(const std::vector<std::string>& groupIDs) {
    if (groupIDs.empty()) return false;
    std::string sql = "SELECT 1 AS \"any\" FROM " + store::quoteIdentifier(SatelliteRecord::databaseTableName) +
                      " NOT INDEXED WHERE " + store::quoteIdentifier(C::groupID) + " IN (";
    store::Filter values;  // bound by position, one per placeholder
    for (const auto& group : groupIDs) {
        sql += values.empty() ? "?" : ", ?";
        values.push_back(store::Condition::equals(C::groupID, group));
    }
    sql += ") LIMIT 1";
    return queue_.read([&](store::Connection& db) {
        store::Query query(db, sql);
        query.bind(values);
        return query.step();
    });
}

void SatelliteDatabase::integrityCheck() {
    queue_.read([](store::Connection& db) { store::integrityCheck(db); });
}

void SatelliteDatabase::deleteAll() {
    queue_.write([](store::Connection& db) { store::deleteAll(db, SatelliteRecord::databaseTableName); });
}

SatelliteDatabase::ChangeStamp SatelliteDatabase::changeStamp() {
    return queue_.read([](store::Connection& db) { return db.changeStamp(); });
}

} // namespace zelto
