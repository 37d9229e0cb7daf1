#pragma once

#include "Store/Row.hpp"

#include "Store/Connection.hpp"
#include "Store/StoreError.hpp"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform::store {

// A row type mapped to one table by column name:
//   static constexpr const char* databaseTableName;
//   static const std::vector<std::string>& primaryKey();
//   void encode(RowEncoder&) const;        every column, by name
//   static R decode(const Row&);           by name; throws StoreError (decoding)
template <class R>
concept TableRecord = requires(const R& record, RowEncoder& encoder, const Row& row) {
    { R::databaseTableName } -> std::convertible_to<std::string_view>;
    { R::primaryKey() } -> std::convertible_to<const std::vector<std::string>&>;
    record.encode(encoder);
    { R::decode(row) } -> std::same_as<R>;
};

// One test of a filter; the value is always bound.
struct Condition {
    enum class Op { equal, like };
    std::string column;
    Op op;
    Value value;

    static Condition equals(std::string column, Value value) { return {std::move(column), Op::equal, std::move(value)}; }
    // SQL LIKE without an escape character: "%" and "_" in the pattern are wildcards.
    static Condition like(std::string column, std::string pattern) {
        return {std::move(column), Op::like, std::move(pattern)};
    }
};

// Conditions joined by AND; empty: every row.
using Filter = std::vector<Condition>;

// A prepared statement over one connection, finalised when it goes.
class Query {
public:
    // Throws StoreError (database) when the text does not prepare.
    Query(Connection& connection, const std::string& sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Binds the filter's values to the placeholders from 1 on. Its texts are
    // not copied: the filter must outlive the query's steps (a temporary
    // cannot be bound).
    void bind(const Filter& filter);
    void bind(const Filter&& filter) = delete;
    // Moves to the next row; false when there is none. Throws StoreError.
    bool step();
    // The current row; read it only after step() gave true.
    const Row& row() const { return row_; }

private:
    friend class RecordSaver;

    std::unique_ptr<Cursor> cursor_;
    Row row_;
};

// "SELECT <what> FROM <table> [WHERE ...]", with one placeholder per condition.
std::string selectSQL(std::string_view what, std::string_view table, const Filter& filter);

// Calls `visit(row)` for every row the filter lets through, in the order
// the database returns them.
template <class Visit>
void forEachRow(Connection& connection, std::string_view table, const Filter& filter, Visit&& visit) {
    Query query(connection, selectSQL("*", table, filter));
    query.bind(filter);
    while (query.step()) visit(query.row());
}

// The rows the filter lets through, in the order the database returns them.
template <TableRecord R>
std::vector<R> fetch(Connection& connection, const Filter& filter = {}) {
    std::vector<R> records;
    forEachRow(connection, R::databaseTableName, filter, [&](const Row& row) { records.push_back(R::decode(row)); });
    return records;
}

// Number of rows the filter lets through, counted by the database.
int64_t count(Connection& connection, std::string_view table, const Filter& filter = {});

// Latest date in a date column among the rows the filter lets through
// (dates stored as text sort in time order), in seconds since 1970; none
// when no row has one. Values that are no date are passed over.
std::optional<double> maximumDate(Connection& connection, std::string_view table, std::string_view column,
                                  const Filter& filter = {});

// Deletes every row of the table; returns how many went.
int deleteAll(Connection& connection, std::string_view table);

// Whether the table holds no row.
bool isEmpty(Connection& connection, std::string_view table);

// Saves records one by one: the row with the record's primary key gets
// every column of the record (the row keeps its rowid), and a record
// without one is inserted. Any other constraint still fails the save: a
// record is never dropped or replaced silently. The statement is prepared
// once per saver and reused for every record, so one saver per transaction
// is the fast path.
class RecordSaver {
public:
    // The key must name at least one column, each of which every saved
    // record gives (checked), and be the table's primary key or unique.
    RecordSaver(Connection& connection, std::string table, std::vector<std::string> primaryKey);
    ~RecordSaver();
    void save(const RowEncoder& values);

private:
    struct Statements;
    Connection& connection_;
    std::string table_;
    std::vector<std::string> primaryKey_;
    std::unique_ptr<Statements> statements_;
};

// Saves the records in order on the caller's connection; run it inside a
// write so that the records are kept all together or not at all. A stop
// request is looked at before each record and throws StoreError (stopped),
// which rolls the write back.
template <TableRecord R>
void save(Connection& connection, const std::vector<R>& records, std::stop_token stop = {}) {
    RecordSaver saver(connection, R::databaseTableName, R::primaryKey());
    RowEncoder encoder;
    for (const auto& record : records) {
        if (stop.stop_requested()) throwStopped();
        encoder.clear();
        record.encode(encoder);
        saver.save(encoder);
    }
}

} // namespace platform::store
