/*
 * Holds the log's maximum size and retry pause as process-wide values, and opens and locks a ring
 * file with bounded retries. OpenLocked opens through OpenWithRetries and takes a non-blocking
 * exclusive flock, with PauseBeforeRetry between tries. It then checks by device and inode that
 * the path still names the held file, and starts a new round when it does not.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"

namespace {

int g_maxSize = 65536;
unsigned g_retryPauseMs = 1000;

}  // namespace

namespace qvx::eventlog {

void SetMaxSize(int maxSize) { g_maxSize = maxSize; }
int MaxSize() { return g_maxSize; }
void SetRetryPause(unsigned milliseconds) { g_retryPauseMs = milliseconds; }

void PauseBeforeRetry()
{
    // A pause of 1500 ms splits into {1 s, 500000000 ns}.
    timespec ts{static_cast<time_t>(g_retryPauseMs / 1000), static_cast<long>(g_retryPauseMs % 1000) * 1000000L};
    // nanosleep leaves the remaining time in ts, so a signal resumes the pause instead of cutting
    // it short.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

Fd OpenWithRetries(const char* szPath, int flags)
{
    for (int count = 1;; ++count) {
        Fd fd;
        const Opened r = (flags & O_CREAT) != 0
                             ? OpenOrMakeRegular(szPath, flags & ~O_CREAT, 0600, Trust::kRootOnly, &fd)
                             : OpenRegular(szPath, flags, Trust::kRootOnly, &fd);
        switch (r) {
        case Opened::kOk:
            return fd;
        case Opened::kAbsent:
        case Opened::kFailed:
            break;
        default:
            // A link, a FIFO or another user's file planted at the name (in
            // /var/log): no retry makes it the log's own. Logged by the open.
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return Fd();
        }
        syslog(LOG_ERR, "count=%d, errno=%d/%m", count, errno);
        // With kOpenTries at 10, the tenth failure gives up after nine pauses.
        if (count >= kOpenTries) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return Fd();
        }
        PauseBeforeRetry();
    }
}

Fd OpenLocked(const char* szPath, int flags)
{
    // Each round follows one replacement; a path replaced this often is
    // given up rather than chased for ever.
    for (int round = 0; round < kOpenTries; ++round) {
        Fd fd = OpenWithRetries(szPath, flags);
        if (!fd) {
            return fd;
        }
        int tries = 1;
        // The eleventh failed flock gives up, after ten pauses.
        while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (tries++ >= kLockTries) {
                TLIBC_LOG_ERR("flock(%s) failed, errno=%d/%m", szPath, errno);
                TLIBC_ERR_SET(TLIBC_ERR_LOCK);
                return Fd();
            }
            PauseBeforeRetry();
        }
        struct stat held {
        }, now{};
        if (fstat(fd.get(), &held) != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_STAT);
            return Fd();
        }
        // If the path now names another file, or none, the loop goes round to a fresh open.
        if (lstat(szPath, &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            return fd;
        }
    }
    TLIBC_LOG_ERR("%s keeps being replaced", szPath);
    TLIBC_ERR_SET(TLIBC_ERR_LOCK);
    return Fd();
}

}  // namespace qvx::eventlog
