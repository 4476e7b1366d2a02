#include "run/run.h"

#include <fcntl.h>
#include <sys/file.h>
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
// The lock's second part: a lock of the open file (flock), which the
// bootloader script a run starts holds, with everything the script starts,
// for as long as any of them lives. A run killed while its script programs
// the bootloader leaves that writer going: no later run may write the flash
// beside it.
constexpr const char kScriptLock[] = "/tmp/lock/lock_update_script";

// Held until the process ends: the kernel lets go of the lock when the run
// dies, however it dies. It is a record lock of this process (fcntl), not a
// lock of the open file (flock): a child forked to go on in the run's own
// code (a migration's background work, a plug-in runner) shares the open
// file, and with it a flock, which then outlived the run.
qvx::Fd gHeld;

// The script lock's file opened; false, logged, when it cannot be.
bool OpenScriptLock(qvx::Fd* fd)
{
    if (qvx::OpenOrMakeRegular(kScriptLock, O_RDWR, 0600, qvx::Trust::kRootOnly, fd) != qvx::Opened::kOk) {
        TLIBC_LOG_ERR("cannot open the update lock %s: nothing done", kScriptLock);
        return false;
    }
    return true;
}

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
    // Tested and let go at once: a fork of this run holds no part of it.
    // While this process holds the record lock no other run starts a script,
    // and a script that holds it holds it from its start.
    qvx::Fd script;
    if (!OpenScriptLock(&script)) {
        return -1;
    }
    if (flock(script.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            TLIBC_LOG_ERR("the bootloader script of an earlier update run still runs (%s): nothing done", kScriptLock);
            return 1;
        }
        TLIBC_LOG_ERR("cannot take the update lock %s, errno=%d/%m: nothing done", kScriptLock, errno);
        return -1;
    }
    script.reset();
    gHeld = std::move(fd);
    return 0;
}

bool UpdateLockHeld() { return static_cast<bool>(gHeld); }

qvx::Fd TakeScriptLock()
{
    qvx::Fd script;
    if (!gHeld || !OpenScriptLock(&script)) {
        return qvx::Fd();
    }
    if (flock(script.get(), LOCK_EX | LOCK_NB) != 0) {
        TLIBC_LOG_ERR("cannot take the update lock %s, errno=%d/%m", kScriptLock, errno);
        return qvx::Fd();
    }
    return script;
}

}  // namespace qvx::updater
