#pragma once
// A named lock of the core's table held for a stretch of work.
#include "core/lock.h"

namespace qvx {

// The system crontab "/etc/crontab" is shared: the task scheduler rewrites
// it whole to put its task lines after the others, the services' writers
// and the migration change one line of another job. Each works from what
// it read, so each holds this lock (the settings lock, exclusive) from its
// read through its write, or a change made at the same time is lost.
inline constexpr int kCrontabLock = TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB;
inline constexpr int kCrontabLockSeconds = 5;

// Takes the request (lock bits and a flock operation) for the life of the
// holder, retrying for up to timeoutSec seconds; ok() tells whether it is
// held (on failure the core's code stays set, 0x0400). A lock this process
// already holds is joined (the core counts what one process takes), but one
// held shared is never made exclusive: that request is refused at once. The
// end of the holder releases one level, and the error state stays as the
// work left it (a failed release is logged by the core).
class FileLockHold {
public:
    FileLockHold(int request, int timeoutSec);
    ~FileLockHold();
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

    bool ok() const { return ok_; }

private:
    int bits_;
    bool ok_;
};

}  // namespace qvx
