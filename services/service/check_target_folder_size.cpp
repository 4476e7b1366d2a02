#include <cstdint>
#include <string>

#include "core/err.h"
#include "services/service.h"
#include "storage/fs.h"

int CheckTargetFolderSize(const char* szFolder, const char* szSub, const char* szSrcVol, const char* szDstVol)
{
    if (szFolder == nullptr || szFolder[0] == '\0' || szSrcVol == nullptr || szSrcVol[0] == '\0' ||
        szDstVol == nullptr || szDstVol[0] == '\0') {
        syslog(LOG_ERR, "%s(%d) Bad parameters.", __func__, __LINE__);
        return -1;
    }
    std::string path = std::string(szSrcVol) + "/";
    if (szSub != nullptr && szSub[0] != '\0') {
        path += std::string(szSub) + "/";
    }
    path += szFolder;
    // Both sides in 64 bits: a database outgrows 4 GiB long before a volume does.
    const uint64_t need = TENVFSGetFullDirSize(path.c_str());
    const uint64_t avail = TENVFSGetFSAvailSize(szDstVol);
    return avail < need ? 1 : 0;
}
