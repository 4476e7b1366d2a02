// The settings file "/etc/tenvinfo.conf" as the migration steps read and
// write it.
#pragma once

#include "core/szhash.h"
#include "qvx/file_lock.h"

namespace qvx::updater {

// The settings file held by a step: the settings lock taken as every other
// writer of the file takes it (exclusive, waiting up to 5 seconds; joined
// where this process holds it already, as a step that holds it for the
// crontab does), and the file written only through the holder while it
// stands. Every writer rewrites the whole file from what it read, so a write
// without the lock loses a change another writer makes at the same time, or
// its own; a step that writes what it read (a key moved to a new name) reads
// through the same holder, from its read through its last write. A lock that
// cannot be taken is logged with the step's name.
class SettingsHold {
public:
    explicit SettingsHold(const char* step);
    SettingsHold(const SettingsHold&) = delete;
    SettingsHold& operator=(const SettingsHold&) = delete;

    bool ok() const { return lock_.ok(); }

    // TLIBCFileGetKeyValue of the settings file.
    int Get(const char* key, char* buf, int size) const;
    // TLIBCFileSetKeyValue (lines "%s=\"%s\"\n"), TLIBCFileRemoveKey and
    // TLIBCFileSetKeys of the settings file, with their results; -1 with
    // 0x0400 when the lock is not held.
    int Set(const char* key, const char* value) const;
    int Remove(const char* key) const;
    int SetKeys(TLIBSZHASH* set, TLIBSZHASH* remove) const;

private:
    FileLockHold lock_;
};

}  // namespace qvx::updater
