#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "shares/copy.h"
#include "storage/disk.h"
#include "updater/check.h"
#include "updater/stage.h"
#include "updater/state.h"

// Copies the package file name (through the update directory the run holds,
// a regular file only) into the folder open at dir, with the file's mode.
// 0 or an errno.
static int CopyInto(const char* name, int dir)
{
    qvx::Fd src;
    struct stat st {};
    if (qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, name, O_RDONLY, qvx::Trust::kAny, &src, &st) !=
        qvx::Opened::kOk) {
        return errno != 0 ? errno : EINVAL;
    }
    qvx::Fd out(openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat copied {};
    if (!out || TENVCopyFileCopyFd(src.get(), out.get(), uint64_t(st.st_size), nullptr, nullptr) != 0 ||
        fchmod(out.get(), st.st_mode & 0777) != 0 || fstat(out.get(), &copied) != 0 || copied.st_size != st.st_size ||
        fsync(out.get()) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// Copies the named files onto the mounted system partition. The space count
// only warns: a copy that does not fit fails on its own.
static int CopyImages(const char* names, int count)
{
    char dev[32] = {};
    if (TENVDiskSysDevicePathGet(dev, sizeof(dev)) != 0 || UPDTMount(dev, UPDT_SYS_ROOT_MOUNT) != 0) {
        TLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_SYS_ROOT_MOUNT);
        return -1;
    }
    const std::string target = std::string(UPDT_SYS_ROOT_MOUNT) + UPDT_SYS_PATCH_DIR;

    struct statfs sfs;
    if (statfs(UPDT_SYS_ROOT_MOUNT, &sfs) != 0) {
        TLIBC_LOG_ERR("failed to statfs %s", UPDT_SYS_ROOT_MOUNT);
        TLIBC_LOG_ERR("not enough space for backup tenv image.");
        return -1;
    }
    int64_t free = static_cast<int64_t>(sfs.f_bavail) * static_cast<int64_t>(sfs.f_bsize);
    bool counted = true;
    for (int i = 0; i < count; ++i) {
        const char* name = names + i * UPDT_SYS_PATCH_NAME_LEN;
        struct stat st;
        if (fstatat(qvx::updater::gUpdateDirFd, name, &st, 0) != 0) {
            TLIBC_LOG_ERR("can't stat file %s", name);
            counted = false;
            break;
        }
        free -= static_cast<int64_t>(st.st_blocks) * 512;
    }
    if (counted && free < 0) {
        TLIBC_LOG_ERR("not enough space.");
    }

    if (!qvx::RemoveTree(target.c_str())) {
        TLIBC_LOG_ERR("fail to clear tenv boot folder (%s). WEXITSTATUS()=%d", target.c_str(), 1);
    }
    int status = qvx::ShellStatus("/bin/mkdir -p " + target);
    if (status != 0) {
        TLIBC_LOG_ERR("fail to create tenv boot folder (%s). WEXITSTATUS()=%d", target.c_str(), status);
        TLIBC_LOG_ERR("fail to make tenv boot folder (%s).", target.c_str());
        return -1;
    }
    qvx::Fd dir(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (int i = 0; i < count; ++i) {
        const char* name = names + i * UPDT_SYS_PATCH_NAME_LEN;
        status = dir ? CopyInto(name, dir.get()) : errno;
        if (status != 0) {
            TLIBC_LOG_ERR("fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", name, target.c_str(),
                          status);
            TLIBC_LOG_ERR("fail to back up image to %s", target.c_str());
            return -1;
        }
    }
    TLIBC_LOG_ERR("successfully backup image for System Migration in path (%s).", target.c_str());
    return 0;
}

int UPDTBackupSystemImages(void)
{
    char names[1024] = {};
    int count = 0;
    int ret = -1;
    if (TENVSystemPatchFileGet(names, sizeof(names), &count) != 0) {
        TLIBC_LOG_ERR("fail to get system patch file names");
    } else {
        if (count > UPDT_SYS_PATCH_COUNT) {
            count = UPDT_SYS_PATCH_COUNT;
        }
        ret = CopyImages(names, count);
    }
    UPDTUmount(UPDT_SYS_ROOT_MOUNT);
    return ret;
}
