// A store is a file that several callers read, change and write back whole
// (a settings file, a list of sections). Two such writers at once each
// write back what they read, so one undoes the other: every writer holds
// the store's lock from its read through its write.
//
// Lock order: a named lock of the core's table (FileLockHold, for example
// the crontab's) is taken before any store lock, never while one is held;
// when one stretch of work needs two store locks, it takes them in the
// order of their names (strcmp). A process that holds a store lock already
// joins it (a writer calling another writer of the same store).
#pragma once

namespace qvx {

class StoreLock {
public:
    // Takes the exclusive lock of the store named name ("ddns.conf",
    // "ifcfg-eth0": a plain name, no '/', not "." or ".."), waiting up to
    // timeoutSec seconds. ok() tells whether it is held; when not, the
    // core's code is set (0x0400, or 0x0D00 for a bad name) and it is logged.
    StoreLock(const char* name, int timeoutSec = 10);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool ok() const { return slot_ >= 0; }

private:
    int slot_ = -1;
    int owner_ = 0;  // the pid that took it: a forked child never lets it go
};

}  // namespace qvx
