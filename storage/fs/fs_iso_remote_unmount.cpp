#include <cerrno>
#include <new>
#include <string>
#include <cstring>
#include <vector>

#include "core/err.h"
#include "core/proc.h"
#include "fs/mount_table.h"
#include "qvx/path_guard.h"
#include "storage/fs.h"

namespace {

// cifs, iso9660 and udf: the mounts of images and remote folders.
constexpr int kUnmountable = (1 << FS_TYPE_CIFS) | (1 << FS_TYPE_ISO9660) | (1 << FS_TYPE_UDF);
constexpr size_t kPathMax = 4094;

}  // namespace

int TENVFSIsoRemoteUnmount(const char* szPath, int fsMask, int bWholeTree)
{
    // An empty path is no path: every mount point would count as below it.
    if (szPath == nullptr || szPath[0] == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if ((fsMask & kUnmountable) == 0) {
        return 0;
    }
    if (strlen(szPath) > kPathMax) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // The table names each mount point by its real path: the path is
    // resolved likewise, so that a "..", or a link on the way, reaches the
    // mounts it stands for.
    std::string real;
    if (!qvx::RealPath(szPath, &real)) {
        TLIBC_LOG_ERR("Failed to resolve %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    std::vector<qvx::storage::MountEntry> table;
    if (!qvx::storage::ReadMountTable(&table)) {
        return TLIBC_ERR_SET(errno == ENOMEM ? TLIBC_ERR_NOMEM : TLIBC_ERR_OPEN), -1;
    }
    std::vector<const std::string*> doomed;
    try {
        for (const qvx::storage::MountEntry& e : table) {
            if ((TENVFSTypeNameToBit(e.type.c_str()) & fsMask) == 0) {
                continue;
            }
            // By whole components: a mount missed here is walked into by
            // the caller.
            const char* mp = e.mountPoint.c_str();
            if (!qvx::Covers(real, mp)) {
                continue;
            }
            const bool at = qvx::Covers(mp, real);
            if (at || bWholeTree == 1) {
                doomed.push_back(&e.mountPoint);
            }
            if (at && bWholeTree != 1) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    for (const std::string* mp : doomed) {
        if (TLIBCProcExec("/usr/tenv/bin/tenvmount", "--remove", mp->c_str(), nullptr) != 0) {
            TLIBC_LOG_ERR("Fail to umount %s[0x%04X %s:%d]", mp->c_str(), TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return -1;
        }
    }
    return 0;
}
