#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "updater/report.h"

// The management software reads this file while the run goes on and takes
// its last record for the run's outcome: only root's own regular file that
// no one else can open is written. A lock of the open file needs no right to
// write it: a user who could open it at all could hold its lock and make the
// run skip every record, its final one too. Anything else at the fixed name
// in /tmp (a link, a FIFO, a file a user made first and could write over
// root's records, an earlier build's file open to all to read) goes, and the
// file is made afresh, 0600. Never blocks on the file or its lock.
static qvx::Fd OpenReportFile(const char* path)
{
    qvx::Fd fd;
    for (int tries = 0; tries < 3; ++tries) {
        const qvx::Opened r = qvx::OpenOrMakeRegular(path, O_RDWR, 0600, qvx::Trust::kRootOnly, &fd);
        struct stat st {};
        if (r == qvx::Opened::kOk && fstat(fd.get(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
            return fd;
        }
        fd.reset();
        if (r == qvx::Opened::kFailed || unlink(path) != 0) {
            break;
        }
        TLIBC_LOG_ERR("removed %s, which was not root's alone, to make it afresh", path);
    }
    return qvx::Fd();
}

int UPDTWriteFileLocked(const char* path, const char* text, int retry)
{
    if (path == nullptr || text == nullptr) {
        return -1;
    }
    qvx::Fd fd = OpenReportFile(path);
    if (!fd) {
        return -1;
    }
    bool locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    for (int i = 0; !locked && retry != 0 && i < 20; ++i) {
        usleep(337);
        locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    if (!locked) {
        return -2;
    }
    // Written straight to the descriptor (fresh, so at the file's start), so
    // the record is complete in the file before the lock is given back.
    int ret = qvx::WriteAll(fd.get(), text, strlen(text)) ? 0 : -3;
    flock(fd.get(), LOCK_UN);
    if (fd.close() != 0 && ret == 0) {
        ret = -3;
    }
    return ret;
}
