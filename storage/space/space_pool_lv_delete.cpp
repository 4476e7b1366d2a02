#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <string_view>

#include "core/err.h"
#include "dev_ident.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "root_file.h"
#include "storage/lvm.h"
#include "storage/pool_meta.h"
#include "storage/space_delete.h"
#include "storage/space_lock.h"

namespace {

const char kDmsetupLog[] = "/var/log/dmsetup_remove_log";

// The by-hand clean-up removes the group's folder entry, so it runs only for
// a real group path ("/dev/vg" and digits); the volume name is a plain one
// already.
bool CleanupAllowed(const char* szPoolPath)
{
    LVM_PATH_INFO info;
    return TENVLVMPathParse(szPoolPath, &info) == 0 && info.szLVName[0] == '\0' &&
           strcmp(info.szVGPath, szPoolPath) == 0;
}

void CleanupByHand(const char* szPoolPath, const char* szName)
{
    std::string path = std::string(szPoolPath) + "/" + szName;
    if (!qvx::RemoveTree(path.c_str())) {
        TLIBC_LOG_ERR("Failed to rm -rf '%s'", path.c_str());
    }
    std::string mapper = "/dev/mapper/" + std::string(szPoolPath + strlen("/dev/")) + "-" + szName;
    // The tool's log lies in /var/log, where others can write: a shell's
    // redirection would follow a link planted at its name and cut whatever
    // file it leads to. Root's own file takes the output, through its
    // descriptor.
    qvx::Fd log = storage_file::OpenOrMake(kDmsetupLog, O_WRONLY);
    if (!log || ftruncate(log.get(), 0) != 0) {
        TLIBC_LOG_ERR("failed to open %s, errno=%m", kDmsetupLog);
        log.reset();
    }
    qvx::RunOptions opt;
    opt.outFd = log.get();
    opt.errFd = log.get();
    qvx::Run(qvx::Program({"/sbin/dmsetup", "remove", mapper}), opt);
}

}  // namespace

int TENVSpacePoolLVDelete(const char* szPoolPath, const char* szSpacePath)
{
    const char* slash = szSpacePath != nullptr ? strrchr(szSpacePath, '/') : nullptr;
    const char* name = slash != nullptr ? slash + 1 : szSpacePath;
    // lvremove given the group (a path ending "/", "." or "..") removes every
    // volume in it; and a volume path names the pool's volume only when it
    // lies in the pool's folder: "/dev/vg2/volume_1" is no volume of vg1,
    // which may hold a volume_1 of its own. A bare name is the pool's.
    if (szPoolPath == nullptr || !storage_ident::IsCanonicalPath(szPoolPath) || name == nullptr ||
        !storage_ident::IsPlainName(name) ||
        (slash != nullptr && std::string_view(szSpacePath, static_cast<size_t>(slash - szSpacePath)) != szPoolPath)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    int sem = TENVSpaceLock(SPACE_LOCK_LVM_VG, 10);
    if (sem < 0) {
        TLIBC_LOG_ERR("lock 'storage manager failed, tenverr=[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    const int status = TENVLVMLVRemove(szPoolPath, name);
    if (status < 0) {
        // lvremove never ran: it was refused (a foreign disk's group carries
        // the pool's name, and the nodes of that name may be its), or could
        // not be started. The volume stays, and so does its key.
        TLIBC_LOG_ERR("failed to remove lv '%s' of space: %s", name, szPoolPath);
        TENVSpaceUnlock(sem);
        return -1;
    }
    if (status != 0) {
        TLIBC_LOG_ERR("failed to remove lv '%s' of space: %s", name, szPoolPath);
        if (CleanupAllowed(szPoolPath)) {
            CleanupByHand(szPoolPath, name);
        } else {
            TLIBC_LOG_ERR("Bad parameters");
        }
    }
    if (TENVSpacePoolMetaDelete(szPoolPath, name) != 0) {
        TLIBC_LOG_ERR("failed to delete meta of lv '%s' of space: %s", name, szPoolPath);
    }
    TENVSpaceUnlock(sem);
    return 0;
}
