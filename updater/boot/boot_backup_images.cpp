#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "boot_files.h"
#include "boot_record.h"
#include "boot_saved.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "shares/copy.h"
#include "updater/boot.h"
#include "updater/state.h"

// Copies one file of the boot partition into the backup folder (open at dir)
// as a new file of this run, and records what became of it. A file the
// partition does not have is known absent, so that a restore may remove the
// new one.
static bool SaveOne(int row, const char* name, int dir)
{
    const std::string onBoot = std::string(TENV_BOOT_MOUNT) + "/" + name;
    qvx::Fd src;
    struct stat st {};
    const qvx::Opened opened = qvx::OpenRegular(onBoot.c_str(), O_RDONLY, qvx::Trust::kAny, &src, &st);
    bool saved = false;
    if (opened == qvx::Opened::kOk) {
        qvx::Fd out(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat copied {};
        saved = out && TENVCopyFileCopyFd(src.get(), out.get(), uint64_t(st.st_size), nullptr, nullptr) == 0 &&
                fstat(out.get(), &copied) == 0 && copied.st_size == st.st_size && fsync(out.get()) == 0;
    }
    if (!saved) {
        BootSavedSet(row, opened == qvx::Opened::kAbsent ? BOOT_SAVED_ABSENT : BOOT_SAVED_NONE);
        if (row != BOOT_SAVED_CKSUM_ROW && gPatchInfo[row].fMandatory) {
            TLIBC_LOG_ERR("fail to backup images. copy %s into %s/%s", onBoot.c_str(), gszVolume, TENV_BOOT_BACKUP_DIR);
            return false;
        }
        return true;
    }
    BootSavedSet(row, BOOT_SAVED_COPY);
    return true;
}

// The backup of an install an earlier run left unfinished, in the folder open
// at dir, taken at since: kept as it is (it holds the partition as it was
// before that install), with copies of the files this run replaces and that
// install did not (it never touched them) added to it and its record.
static int Resume(qvx::Fd dir, const bool (&covered)[UPDT_PATCH_MAX], const struct timespec& since)
{
    bool all[UPDT_PATCH_MAX] = {};
    bool added = false;
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        all[i] = covered[i] || gPatchInfo[i].fneedupdate == 1;
        if (gPatchInfo[i].fneedupdate == 1 && !covered[i]) {
            if (!SaveOne(i, gPatchInfo[i].pszFileName, dir.get())) {
                return -1;
            }
            added = true;
        }
    }
    if (added && (fsync(dir.get()) != 0 || !BootRecordWrite(dir.get(), all, since))) {
        TLIBC_LOG_ERR("fail to backup images. record %s/%s", gszVolume, TENV_BOOT_BACKUP_DIR);
        return -1;
    }
    BootResumedSet(true, since);
    BootBackupDirHold(std::move(dir));
    return 0;
}

int TENVBootBackupImages(void)
{
    BootSavedReset();
    BootBackupDirHold(qvx::Fd());
    BootResumedSet(false, {});
    // The copies saved on the volume are what a restore writes back onto the
    // boot partition: they are kept only on the volume the run judged root's
    // alone and holds, in a folder this run makes and holds.
    std::string path = std::string(gszVolume) + "/" + TENV_BOOT_BACKUP_DIR;
    const int vol = qvx::updater::gVolumeFd;
    if (vol < 0) {
        TLIBC_LOG_ERR("fail to create %s: %s is not held as the data volume", TENV_BOOT_BACKUP_DIR, gszVolume);
        return -1;
    }
    // An install a power cut or a kill left unfinished: the boot partition
    // now holds part of it, and only that run's backup holds it as it was.
    qvx::Fd dir(openat(vol, TENV_BOOT_BACKUP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (dir && (fstat(dir.get(), &st) != 0 || !qvx::Trusted(st, qvx::Trust::kRootOnly))) {
        // Another's folder (or one others may write) vouches for nothing:
        // neither resumed nor restored from, nor removed.
        TLIBC_LOG_ERR("fail to backup images. %s is not root's alone (owner %u, mode %o): kept as it is", path.c_str(),
                      unsigned(st.st_uid), unsigned(st.st_mode));
        return -1;
    }
    if (dir) {
        bool covered[UPDT_PATCH_MAX] = {};
        struct timespec since {};
        switch (BootRecordRead(dir.get(), covered, &since)) {
        case qvx::image::Record::kFound:
            return Resume(std::move(dir), covered, since);
        case qvx::image::Record::kBad:
            TLIBC_LOG_ERR("fail to backup images. %s is kept as it is", path.c_str());
            return -1;
        case qvx::image::Record::kNone:
            break;
        }
        dir.reset();
        BootSavedReset();
    }
    if (OtherInProgress()) {
        TLIBC_LOG_ERR("fail to backup images. another update is unfinished");
        return -1;
    }
    // Before the first copy: whatever changes on the volume from now on is
    // this run's (or that of a run resuming it).
    struct timespec since {};
    clock_gettime(CLOCK_REALTIME_COARSE, &since);
    // Copies an earlier run left behind must never be taken for this run's.
    if (!qvx::RemoveTreeAt(vol, TENV_BOOT_BACKUP_DIR)) {
        TLIBC_LOG_ERR("fail to clear %s.", path.c_str());
        return -1;
    }
    if (mkdirat(vol, TENV_BOOT_BACKUP_DIR, 0700) == 0) {
        dir.reset(openat(vol, TENV_BOOT_BACKUP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir) {
        TLIBC_LOG_ERR("fail to create %s.", TENV_BOOT_BACKUP_DIR);
        return -1;
    }
    bool covered[UPDT_PATCH_MAX] = {};
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        if (gPatchInfo[i].fneedupdate == 1) {
            covered[i] = true;
            if (!SaveOne(i, gPatchInfo[i].pszFileName, dir.get())) {
                return -1;
            }
        }
    }
    // The list goes with the images: a restore must not leave new lines
    // beside old images.
    SaveOne(BOOT_SAVED_CKSUM_ROW, TENV_BOOT_CKSUM_NAME, dir.get());
    // Before the first file of the boot partition is replaced.
    if (fsync(dir.get()) != 0 || !BootRecordWrite(dir.get(), covered, since)) {
        TLIBC_LOG_ERR("fail to backup images. record %s", path.c_str());
        return -1;
    }
    BootBackupDirHold(std::move(dir));
    return 0;
}
