#include "run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/open_regular.h"

namespace qvx::updater {
namespace {

// In the core's lock folder, which the core keeps root's alone (0700; what
// another made at its name is moved aside): no one else can make, replace,
// open or hold a file there. It lies outside every update folder, because
// runs from two package folders write the same flash, and it is emptied with
// /tmp at boot, when no run can be going on.
constexpr const char kLockFolder[] = "/tmp/lock";
constexpr const char kUpdateLock[] = "/tmp/lock/lock_update_run";

// Held until the process ends: the kernel lets go of the lock when the run
// dies, however it dies. It is a record lock of this process (fcntl), not a
// lock of the open file (flock): a child forked to go on in the run's own
// code (a migration's background work, a plug-in runner) shares the open
// file, and with it a flock, which then outlived the run.
qvx::Fd gHeld;

}  // namespace

int TakeUpdateLock()
{
    qvx::Fd fd;
    if (TLIBIFileLockCheckDir() != 0 || !qvx::RootOnlyPath(kLockFolder) ||
        qvx::OpenOrMakeRegular(kUpdateLock, O_RDWR, 0600, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        TLIBC_LOG_ERR("cannot take the update lock %s: nothing done", kUpdateLock);
        return -1;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd.get(), F_SETLK, &whole) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            TLIBC_LOG_ERR("another update run holds the appliance (%s): nothing done", kUpdateLock);
            return 1;
        }
        TLIBC_LOG_ERR("cannot take the update lock %s, errno=%d/%m: nothing done", kUpdateLock, errno);
        return -1;
    }
    gHeld = std::move(fd);
    return 0;
}

}  // namespace qvx::updater
