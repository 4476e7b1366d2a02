#include "run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "updater/state.h"

namespace qvx::updater {
namespace {

// A code that replaces nothing: the first failure of a run is the one the
// management software must hear about.
void FailIfNone(Run* run, int code)
{
    if (run->code == 0) {
        run->code = code;
    }
}

}  // namespace

int UpdateRun(const char* argv0, const Options& o, bool usbBoot)
{
    // Before anything is written: a second run must leave the records of
    // the one that holds the appliance (its progress, message and log) as
    // they are, as well as everything it works on.
    if (TakeUpdateLock() != 0) {
        TLIBC_LOG_ERR("Failed to accomplish the update! (errno = %d)", kErrBusy);
        return kErrBusy;
    }
    StartRecords();
    Run run;
    PickTables(usbBoot);
    qvx::Fd startDir(open(".", O_RDONLY | O_CLOEXEC));
    if (!startDir) {
        TLIBC_LOG_ERR("fail to open current directory. errno=%d, %s", errno, strerror(errno));
        run.code = kErrOpenCwd;
        return Report(run);
    }
    if (EnterUpdateDir(argv0) != 0) {
        TLIBC_LOG_ERR("fail to chdir, errno = %d, %s", errno, strerror(errno));
        run.code = kErrChdir;
    } else if (HoldDataVolume() != 0) {
        // Before the flash, the boot device or the bootloader script is
        // touched: the images must not go in where nothing can be staged.
        run.code = kErrVolume;
    } else if (bool rollback = UpdateSteps(&run, o, usbBoot); rollback || run.code == 0) {
        RollBack(&run, rollback);
    }

    if (DriverBuffer(0) != 0) {
        FailIfNone(&run, kErrDriverBuf);
    }
    run.fis.reset();
    if (fchdir(startDir.get()) != 0) {
        TLIBC_LOG_ERR("fail to return to the starting directory, errno = %d, %s", errno, strerror(errno));
        FailIfNone(&run, kErrReturnCwd);
    }
    startDir.reset();
    return Report(run);
}

}  // namespace qvx::updater
