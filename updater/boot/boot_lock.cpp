#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/move_aside.h"
#include "qvx/raii.h"
#include "qvx/sem.h"
#include "updater/boot.h"
#include "updater/flash.h"

// What this process holds, so that giving back never raises a semaphore it
// did not lower (which would let two installers in at once) nor lowers a
// reference count it did not raise (which would hide another installer from
// the kernel).
static bool s_semHeld;
static bool s_refRaised;

// The other users of the boot partition hold the lock for a copy of a few
// files; a set that stays taken longer (a process that made the set first
// and never gives it back) must not stop the update for good.
static const long kLockWaitSeconds = 30;

int TENVBootSemGet(int* pSemId)
{
    if (pSemId == nullptr) {
        return 0;
    }
    int id = qvx::SemGetOrCreate(TENV_BOOT_SEM_KEY);
    if (id < 0) {
        return 0;
    }
    *pSemId = id;
    return 1;
}

int TENVBootSemSignal(void)
{
    int semId = -1;
    if (!TENVBootSemGet(&semId)) {
        TLIBC_LOG_ERR("TENVBootSemGet fail\n");
        return 0;
    }
    if (!qvx::SemStep(semId, 1)) {
        TLIBC_LOG_ERR("semop fail semid %d errno %d\n", semId, errno);
        return 0;
    }
    return 1;
}

// Writes "1" or "0" into the kernel's reference count; the open failure and
// the write failure each have their message.
static bool WriteInstallFlag(const char* value, const char* change)
{
    qvx::Fd fd(open(TENV_INSTALL_FLAG_FILE, O_RDWR | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", __FILE_NAME__, __LINE__, TENV_INSTALL_FLAG_FILE);
        return false;
    }
    if (write(fd.get(), value, 1) != 1) {
        syslog(LOG_ERR, "%s(%d): failed to %s refcnt on %s", __FILE_NAME__, __LINE__, change, TENV_INSTALL_FLAG_FILE);
        return false;
    }
    return true;
}

int TENVBootLockRelease(void)
{
    int ret = 1;
    if (s_refRaised) {
        if (WriteInstallFlag("0", "dec")) {
            s_refRaised = false;
        } else {
            ret = 0;
        }
    }
    if (s_semHeld) {
        if (TENVBootSemSignal()) {
            s_semHeld = false;
        } else {
            TLIBC_LOG_ERR("Signal fail");
        }
    }
    return ret;
}

static void TakeLock(void)
{
    int semId = -1;
    if (!TENVBootSemGet(&semId)) {
        TLIBC_LOG_ERR("TENVBootSemGet fail\n");
        TLIBC_LOG_ERR("Wait fail");
        return;
    }
    if (!qvx::SemStepTimed(semId, -1, kLockWaitSeconds)) {
        TLIBC_LOG_ERR("semop fail semid %d errno %d\n", semId, errno);
        TLIBC_LOG_ERR("Wait fail");
        return;
    }
    s_semHeld = true;
    if (!TENVManUtilIsUsbBoot()) {
        return;
    }
    if (WriteInstallFlag("1", "inc")) {
        s_refRaised = true;
    } else if (TENVBootSemSignal()) {
        s_semHeld = false;
    }
}

// Whether st shows root's own folder: one a user made, or a link, a file or
// anything else at the name, is not the mount point.
static bool RootsFolder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == 0; }

// The mount point: made when missing, and taken only as root's own folder.
// In /tmp anyone may make the name first; a folder of another's could be
// swapped for a link between this look and the mount, which follows it.
// What another put there goes aside whole (a folder with what it holds, never
// entered or emptied), and the folder is made afresh. Root's own folder stays,
// also one a killed run left the partition mounted on.
static bool MakeMountPoint(void)
{
    for (int tries = 0; tries < 3; ++tries) {
        if (mkdir(TENV_BOOT_MOUNT, 0777) != 0 && errno != EEXIST) {
            return false;
        }
        struct stat st;
        if (lstat(TENV_BOOT_MOUNT, &st) == 0 && RootsFolder(st)) {
            return true;
        }
        if (!qvx::MoveAside(TENV_BOOT_MOUNT, RootsFolder)) {
            return false;
        }
    }
    return false;
}

int TENVBootLock(const char* szDevice, int fLock)
{
    const char* dev = szDevice != nullptr ? szDevice : TENV_BOOT_DEVICE;
    if (!fLock) {
        umount(TENV_BOOT_MOUNT);
        TENVBootLockRelease();
        return 0;
    }

    TakeLock();
    if (!MakeMountPoint()) {
        syslog(LOG_ERR, "%s(%d): failed to mkdir.", __FILE_NAME__, __LINE__);
        TENVBootLockRelease();
        return -1;
    }
    if (mount(dev, TENV_BOOT_MOUNT, "ext2", MS_SILENT, nullptr) == 0) {
        return 0;
    }
    if (errno == EBUSY) {
        TENVBootLockRelease();
        return -1;
    }
    if (mount(dev, TENV_BOOT_MOUNT, "vfat", MS_SILENT, nullptr) == 0) {
        return 0;
    }
    if (errno != EBUSY) {
        syslog(LOG_ERR, "%s(%d): failed to mount boot device %s %s (errno:%d)", __FILE_NAME__, __LINE__, dev,
               TENV_BOOT_MOUNT, errno);
    }
    TENVBootLockRelease();
    return -1;
}

int TENVBootPartitionUnlock(void) { return TENVBootLock(TENV_BOOT_DEVICE, 1); }

int TENVBootPartitionLock(void) { return TENVBootLock(TENV_BOOT_DEVICE, 0); }
