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
#include "shares/copy.h"
#include "storage/disk.h"
#include "updater/check.h"
#include "updater/stage.h"
#include "updater/state.h"

namespace {

const char kTenvDir[] = ".tenv";
const char kPatchDir[] = "patch";
constexpr mode_t kFolderMode = 0755;

// Whether the folder open at fd lies on the file system of the held root
// (rootDev) and is root's alone: only then does root write into it.
bool RootsAlone(int fd, dev_t rootDev, const std::string& path)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        TLIBC_LOG_ERR("cannot check %s, errno = %d", path.c_str(), errno);
        return false;
    }
    if (st.st_dev != rootDev || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TLIBC_LOG_ERR("%s is not root's alone on the system partition: nothing is written into it", path.c_str());
        return false;
    }
    return true;
}

// The folder name in the folder held at parentFd, made there when nothing
// stands at it (kFolderMode, set on the descriptor whatever the umask), never
// through a link: open, or invalid when something else stands there (errno).
qvx::Fd OpenOrMakeFolderAt(int parentFd, const char* name)
{
    bool made = false;
    qvx::Fd fd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT && mkdirat(parentFd, name, kFolderMode) == 0) {
        made = true;
        fd.reset(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd && made && fchmod(fd.get(), kFolderMode) != 0) {
        return qvx::Fd();
    }
    return fd;
}

// ".tenv" of the held root, reached without a link: whatever stands there
// that is no folder (a link, a file, a FIFO) is removed as itself and the
// folder made afresh. Invalid (logged) when it cannot be had, or is not
// root's alone on the root's file system.
qvx::Fd HoldTenv(int rootFd, dev_t rootDev, const std::string& path)
{
    qvx::Fd tenv = OpenOrMakeFolderAt(rootFd, kTenvDir);
    if (!tenv && (errno == ENOTDIR || errno == ELOOP)) {
        if (unlinkat(rootFd, kTenvDir, 0) != 0 && errno != ENOENT) {
            TLIBC_LOG_ERR("fail to remove %s, errno = %d", path.c_str(), errno);
            return qvx::Fd();
        }
        tenv = OpenOrMakeFolderAt(rootFd, kTenvDir);
    }
    if (!tenv) {
        TLIBC_LOG_ERR("fail to make tenv boot folder (%s).", path.c_str());
        return qvx::Fd();
    }
    return RootsAlone(tenv.get(), rootDev, path) ? std::move(tenv) : qvx::Fd();
}

// "patch" in the held ".tenv", cleared as a name (what an earlier update
// left, or anything else put there goes as itself, never followed) and made
// afresh. Where the clear fails, a folder of root's alone still standing
// there is used. Invalid (logged) otherwise.
qvx::Fd HoldPatch(int tenvFd, dev_t rootDev, const std::string& path)
{
    qvx::Fd found(openat(tenvFd, kPatchDir, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (found && !qvx::RemoveRecordedTree(tenvFd, kPatchDir, found.get())) {
        TLIBC_LOG_ERR("fail to clear tenv boot folder (%s). WEXITSTATUS()=%d", path.c_str(), 1);
    }
    qvx::Fd patch = OpenOrMakeFolderAt(tenvFd, kPatchDir);
    if (!patch) {
        TLIBC_LOG_ERR("fail to create tenv boot folder (%s). WEXITSTATUS()=%d", path.c_str(), errno);
        TLIBC_LOG_ERR("fail to make tenv boot folder (%s).", path.c_str());
        return qvx::Fd();
    }
    return RootsAlone(patch.get(), rootDev, path) ? std::move(patch) : qvx::Fd();
}

// Copies the package file name (through the update directory the run holds,
// a regular file only) into the folder held at dir, with the file's mode: a
// new file made exclusively in place of whatever stood at the name, so that
// nothing planted there (a link, a FIFO) is followed or opened. 0 or an
// errno.
int CopyInto(const char* name, int dir)
{
    qvx::Fd src;
    struct stat st {};
    if (qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, name, O_RDONLY, qvx::Trust::kAny, &src, &st) !=
        qvx::Opened::kOk) {
        return errno != 0 ? errno : EINVAL;
    }
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) {
        return errno;
    }
    qvx::Fd out(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat copied {};
    if (!out || TENVCopyFileCopyFd(src.get(), out.get(), uint64_t(st.st_size), nullptr, nullptr) != 0 ||
        fchmod(out.get(), st.st_mode & 0777) != 0 || fstat(out.get(), &copied) != 0 || copied.st_size != st.st_size ||
        fsync(out.get()) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// Copies the named files onto the system partition mounted at the root held
// at rootFd; every folder on the way is reached from it, on its file system.
// The space count only warns: a copy that does not fit fails on its own.
int CopyImages(const char* names, int count, int rootFd)
{
    const std::string target = std::string(UPDT_SYS_ROOT_MOUNT) + UPDT_SYS_PATCH_DIR;

    struct statfs sfs;
    struct stat root {};
    if (fstatfs(rootFd, &sfs) != 0 || fstat(rootFd, &root) != 0) {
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

    const qvx::Fd tenv = HoldTenv(rootFd, root.st_dev, std::string(UPDT_SYS_ROOT_MOUNT) + "/" + kTenvDir);
    const qvx::Fd dir = tenv ? HoldPatch(tenv.get(), root.st_dev, target) : qvx::Fd();
    if (!dir) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const char* name = names + i * UPDT_SYS_PATCH_NAME_LEN;
        const int status = CopyInto(name, dir.get());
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

}  // namespace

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
        // The mount's root is held once: every later step goes from it. It is
        // let go before the unmount.
        char dev[32] = {};
        if (TENVDiskSysDevicePathGet(dev, sizeof(dev)) != 0 || UPDTMount(dev, UPDT_SYS_ROOT_MOUNT) != 0) {
            TLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_SYS_ROOT_MOUNT);
        } else if (qvx::Fd root(open(UPDT_SYS_ROOT_MOUNT, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); !root) {
            TLIBC_LOG_ERR("fail to open %s, errno = %d", UPDT_SYS_ROOT_MOUNT, errno);
        } else {
            ret = CopyImages(names, count, root.get());
        }
    }
    UPDTUmount(UPDT_SYS_ROOT_MOUNT);
    return ret;
}
