/*
 * Tells whether a folder on a source volume is larger than the free space on a destination volume:
 * 1 when it would not fit, 0 when it would, and -1 when the folder or a volume name is null or
 * empty.
 */
#include <cstdint>
#include <string>

#include "core/err.h"
#include "service_volume_internal.h"
#include "services/service.h"
#include "storage/fs.h"

int CheckTargetFolderSize(const char* szFolder, const char* szSub, const char* szSrcVol, const char* szDstVol)
{
    if (szFolder == nullptr || szFolder[0] == '\0' || szSrcVol == nullptr || szSrcVol[0] == '\0' ||
        szDstVol == nullptr || szDstVol[0] == '\0') {
        syslog(LOG_ERR, "%s(%d) Bad parameters.", __func__, __LINE__);
        return -1;
    }
    // "/volume1", "db" and "mysql" give "/volume1/db/mysql"; a null or empty szSub gives
    // "/volume1/mysql".
    std::string path = std::string(szSrcVol) + "/";
    if (szSub != nullptr && szSub[0] != '\0') {
        path += std::string(szSub) + "/";
    }
    path += szFolder;
    return qvx::services::FolderOutgrows(path, szDstVol);
}

namespace qvx::services {

int FolderOutgrows(const std::string& folder, const char* szDstVol)
{
    // Both sides in 64 bits: a database outgrows 4 GiB long before a volume does.
    const uint64_t need = TENVFSGetFullDirSize(folder.c_str());
    const uint64_t avail = TENVFSGetFSAvailSize(szDstVol);
    return avail < need ? 1 : 0;
}

}  // namespace qvx::services
