/*
 * Mounts szDev at szMountPoint through the shell, creating the mount point first. It returns 0
 * early when that device is already mounted there, and otherwise returns the shell's status.
 */
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/run.h"
#include "storage/fs.h"
#include "updater/check.h"

int UPDTMount(const char* szDev, const char* szMountPoint)
{
    if (szDev == nullptr || szMountPoint == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    // Quoted once as a single shell word and reused for both commands.
    std::string mountPoint = qvx::ShellWord(szMountPoint);
    int status = qvx::ShellStatus("/bin/mkdir -p " + mountPoint + " > /dev/null 2>&1");
    if (status != 0) {
        TLIBC_LOG_ERR("fail to make directory :%s", szMountPoint);
        return status;
    }

    FS_INFO* info = nullptr;
    FSInfoGet(szMountPoint, &info);
    // Only the same device counts; another device mounted there does not stop the mount.
    bool mounted = info != nullptr && strcmp(info->szDevice, szDev) == 0;
    FSInfoFree(info);
    if (mounted) {
        TLIBC_LOG_ERR("already mounted. dev=%s, path=%s", szDev, szMountPoint);
        return 0;
    }

    status = qvx::ShellStatus("/bin/mount " + qvx::ShellWord(szDev) + " " + mountPoint);
    if (status != 0) {
        TLIBC_LOG_ERR("mount root partition failed. devPath=%s, path=%s", szDev, szMountPoint);
    }
    return status;
}
