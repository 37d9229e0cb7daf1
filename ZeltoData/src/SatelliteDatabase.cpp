#include "ZeltoData/SatelliteDatabase.hpp"

#include "Store/Migrator.hpp"
#include "Store/Records.hpp"
#include "Store/Schema.hpp"

namespace zelto {

namespace store = platform::store;
using C = SatelliteRecord::Columns;

SatelliteDatabase::SatelliteDatabase(const std::filesystem::path& path) : queue_(path) { migrate(); }

SatelliteDatabase::SatelliteDatabase() { migrate(); }

void SatelliteDatabase::migrate() {
    store::Migrator migrator;
    migrator.registerMigration(migrationIdentifier, [](store::Connection& db) {
        store::createTable(db, {SatelliteRecord::databaseTableName,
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
                                {C::noradID, C::groupID}});
        store::createIndex(db, "idx_satellites_groupID", SatelliteRecord::databaseTableName, {C::groupID});
        store::createIndex(db, "idx_satellites_name", SatelliteRecord::databaseTableName, {C::name});
    });
    migrator.migrate(queue_);
}

std::vector<SatelliteRecord> SatelliteDatabase::fetchAll() {
    return queue_.read([](store::Connection& db) { return store::fetch<SatelliteRecord>(db); });
}

std::vector<SatelliteRecord> SatelliteDatabase::fetch(std::string_view group) {
    return queue_.read([&](store::Connection& db) {
        return store::fetch<SatelliteRecord>(db, {store::Condition::equals(C::groupID, std::string(group))});
    });
}

std::vector<SatelliteRecord> SatelliteDatabase::fetch(std::string_view group,
                                                      const std::function<bool(int64_t)>& wanted) {
    return queue_.read([&](store::Connection& db) {
        std::vector<SatelliteRecord> records;
        store::forEachRow(db, SatelliteRecord::databaseTableName,
                          {store::Condition::equals(C::groupID, std::string(group))}, [&](const store::Row& row) {
                              if (wanted(row.int64(C::noradID))) records.push_back(SatelliteRecord::decode(row));
                          });
        return records;
    });
}

std::vector<SatelliteRecord> SatelliteDatabase::search(std::string_view name) {
    return queue_.read([&](store::Connection& db) {
        return store::fetch<SatelliteRecord>(db, {store::Condition::like(C::name, "%" + std::string(name) + "%")});
    });
}

int64_t SatelliteDatabase::count() {
    return queue_.read([](store::Connection& db) { return store::count(db, SatelliteRecord::databaseTableName); });
}

int64_t SatelliteDatabase::count(std::string_view group) {
    return queue_.read([&](store::Connection& db) {
        return store::count(db, SatelliteRecord::databaseTableName,
                            {store::Condition::equals(C::groupID, std::string(group))});
    });
}

std::optional<Date> SatelliteDatabase::lastSyncDate(std::string_view group) {
    const auto newest = queue_.read([&](store::Connection& db) {
        return store::maximumDate(db, SatelliteRecord::databaseTableName, C::lastUpdated,
                                  {store::Condition::equals(C::groupID, std::string(group))});
    });
    if (!newest) return std::nullopt;
    return Date::fromUnix(*newest);
}

void SatelliteDatabase::insertOrUpdate(const std::vector<SatelliteRecord>& records, std::stop_token stop) {
    queue_.write([&](store::Connection& db) { store::save(db, records, stop); });
}

void SatelliteDatabase::deleteAll() {
    queue_.write([](store::Connection& db) { store::deleteAll(db, SatelliteRecord::databaseTableName); });
}

SatelliteDatabase::ChangeStamp SatelliteDatabase::changeStamp() {
    return queue_.read([](store::Connection& db) { return db.changeStamp(); });
}

} // namespace zelto
