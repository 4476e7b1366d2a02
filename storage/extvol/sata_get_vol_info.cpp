/*
 * Fills an EXT_VOL_INFO for an external SATA disk. The display name is fixed and the hardware
 * check may mark the disk unreadable. The first mount-table line gives the mount point and file
 * system. Then the SATA shares are enumerated and the first whose path lies on that mount point is
 * taken, and statfs gives size and state. There is no share-map lookup and no fallback name, so
 * without a matching share both share fields stay empty.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "ext_vol_internal.h"
#include "fs/mount_table.h"
#include "qvx/raii.h"
#include "shares/share.h"
#include "storage/ext_vol.h"

int TENVSATAGetVolInfo(const char* szDev, EXT_VOL_INFO* pInfo)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pInfo != nullptr, -1);
    *pInfo = EXT_VOL_INFO{};
    snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "External SATA Disk");
    if (qvx::storage::ExtDiskUnreadable(szDev, true)) {
        pInfo->state = EXT_VOL_UNREADABLE;
    }
    std::vector<qvx::storage::DiskMount> mounts;
    if (!qvx::storage::DiskMounts(std::string("/dev/") + szDev, &mounts)) {
        TLIBC_LOG_ERR("Failed to open %s. (errno = %d)", TENV_MOUNT_TABLE, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Without a mount, only the display name and possibly the unreadable state are set.
    if (mounts.empty()) {
        return 0;
    }
    qvx::storage::ExtVolTakeMount(mounts.front(), pInfo);
    qvx::SzList names(512);
    if (!names) {
        TLIBC_LOG_ERR("TLIBCSzListAlloc(BUFSIZ) failed");
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (TENVShareEnum(names.addr(), TENV_SHARE_ENUM_SATA) >= 0) {
        TENV_SHARE* share = nullptr;
        // Shares that fail to load are logged and skipped; the loop stops at the first share on
        // this volume.
        for (int i = 0; i < names.get()->nItem; ++i) {
            const char* name = TLIBCSzListGet(names.get(), i);
            if (TENVShareGet(name, &share) != 0) {
                TLIBC_LOG_ERR("TENVShareGet(%s) failed.(%X)", name, TLIBCErrGet());
                continue;
            }
            if (qvx::storage::ShareOnVolume(share->szPath, pInfo->szMountPoint)) {
                qvx::CopyText(pInfo->szShareName, share->szName);
                qvx::CopyText(pInfo->szSharePath, share->szPath);
                break;
            }
        }
        TENVShareFree(share);
    }
    qvx::storage::ExtVolSizeAndState(mounts.front().options, pInfo);
    return 0;
}
