#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform::store {

// Differs from an earlier value whenever the database may have changed
// since: a change through this connection, a commit by another connection
// (another process) or a schema change. Equal values mean equal content.
using ChangeStamp = std::array<int64_t, 3>;

// The open database, lent by a DatabaseQueue to the work it runs. Opaque:
// the store's own operations (Records, Schema, Migrator) take it; nothing of
// the database library shows through. Throws StoreError.
class Connection {
public:
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs statements of the program's own text (schema steps, pragmas,
    // triggers). Never text made from outside input: values are bound
    // through a Filter or a save.
    void execute(const std::string& sql);

    ChangeStamp changeStamp();

    // Whether the database can only be read: a file that this user, or its
    // folder, does not let us write is opened that way.
    bool isReadOnly() const;

private:
    friend class DatabaseQueue;
    friend struct ConnectionAccess;

    // Opens (creating when missing) the file at `path`, only for reading when
    // it cannot be written; a private in-memory database when there is none.
    explicit Connection(const std::filesystem::path* path);

    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace platform::store
