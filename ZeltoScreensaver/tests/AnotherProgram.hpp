#pragma once

#include "Store/Connection.hpp"
#include "Store/DatabaseQueue.hpp"

#include "TestSupport/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

// Another program on the catalogue, in a process of its own (a lock that
// this process took would go with the first descriptor of the file it
// closes): it opens the file, takes a lock and keeps it until this goes.
class AnotherProgram {
public:
    enum class Holds {
        // the write lock, as in the middle of a long write
        writeLock,
        // the same on a file put back to the older journal first, so that the
        // lock also keeps the program from switching it
        writeLockOfOlderJournal,
        // the whole file, in exclusive locking mode after one write: nothing
        // else even reads it
        fileExclusively,
        // the byte a writer locks on its way to writing the file, as one
        // that is about to commit: no new reader comes in, whatever the
        // journal, even one that had the file open before
        pendingByte,
    };

    AnotherProgram(const std::filesystem::path& file, Holds holds) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int status = 1;
            try {
                hold(file, holds, ready[1], release[0]);
                status = 0;
            } catch (...) {
            }
            ::_exit(status);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        pollfd answer{ready[0], POLLIN, 0};
        char byte = 0;
        const bool holding = pid_ > 0 && ::poll(&answer, 1, static_cast<int>(30'000 * testsupport::timeScale())) == 1 &&
                             ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!holding) ADD_FAILURE() << "the other program holds no lock";
    }
    ~AnotherProgram() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) {
            EXPECT_EQ(testsupport::waitForExit(pid_, 30 * testsupport::timeScale()), 0) << "the other program";
        }
    }
    AnotherProgram(const AnotherProgram&) = delete;
    AnotherProgram& operator=(const AnotherProgram&) = delete;

private:
    // In the child: holds the lock from when it tells `ready` until `release` closes.
    static void hold(const std::filesystem::path& file, Holds holds, int ready, int release) {
        const auto holdUntilReleased = [&] {
            const char byte = 1;
            if (::write(ready, &byte, 1) != 1) throw std::runtime_error("cannot tell");
            ::close(ready);
            char ignored = 0;
            for (;;) {
                const auto got = ::read(release, &ignored, 1);
                if (got == 0 || (got < 0 && errno != EINTR)) break;
            }
        };
        if (holds == Holds::pendingByte) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000;  // the database file's pending byte
            lock.l_len = 1;
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) throw std::runtime_error("cannot lock");
            holdUntilReleased();
            return;
        }
        platform::store::DatabaseQueue queue(file, platform::store::DatabaseQueue::LogSwitch::whenAsked);
        switch (holds) {
        case Holds::fileExclusively:
            queue.read([](platform::store::Connection& c) { c.execute("PRAGMA locking_mode = EXCLUSIVE"); });
            queue.write([](platform::store::Connection& c) { c.execute("UPDATE satellites SET lastUpdated = lastUpdated WHERE rowid = 1"); });
            holdUntilReleased();
            return;
        case Holds::writeLockOfOlderJournal:
            queue.read([](platform::store::Connection& c) { c.execute("PRAGMA journal_mode = DELETE"); });
            [[fallthrough]];
        case Holds::writeLock:
            queue.write([&](platform::store::Connection&) { holdUntilReleased(); });
            return;
        case Holds::pendingByte:
            return;
        }
    }

    pid_t pid_ = -1;
    int release_ = -1;
};

} // namespace testsupport
