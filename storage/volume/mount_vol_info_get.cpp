#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "storage/volume.h"
#include "volume_internal.h"

namespace {

// The path cut to its first n components ("/a/b/c" to two is "/a/b"); false
// for a path with fewer, one not starting with "/", or n below 1.
bool CutComponents(const char* szPath, int n, std::string* out)
{
    if (n < 1 || szPath[0] != '/') {
        return false;
    }
    const char* p = szPath;
    for (int i = 0; i < n; ++i) {
        p = strchr(p + 1, '/');
        if (p == nullptr) {
            // Exactly n components: the whole path; fewer: no cut.
            if (i == n - 1) {
                *out = szPath;
                return true;
            }
            return false;
        }
    }
    out->assign(szPath, static_cast<size_t>(p - szPath));
    return true;
}

// Fills the record of an external volume from the file system at dir.
void FillExternal(const std::string& dir, const VOL_NUM_INFO& num, const FS_INFO& fs, TENVVOLINFOLIST* pInfo)
{
    TENVVOLINFOLIST* next = pInfo->next;
    *pInfo = TENVVOLINFOLIST{};
    pInfo->next = next;
    pInfo->volNum = num.volNum;
    pInfo->volType = num.volType;
    pInfo->containerType = TENV_VOL_CONTAINER_EXTERNAL;
    pInfo->fsType = fs.fsType;
    pInfo->ullAvailBytes = fs.ullAvailBytes;
    pInfo->ullTotalBytes = fs.ullTotalBytes;
    pInfo->mounted = 1;
    qvx::CopyText(pInfo->szVolPath, dir.c_str());
    qvx::CopyText(pInfo->szName, fs.szDevice);
    pInfo->writable = fs.access == FS_ACCESS_RW ? 1 : 0;
}

// An external volume sits at its share folder (a partition, or a whole disk
// mounted there) or at the disk's own folder: two components, then one.
int ExternalVolume(const char* szPath, const VOL_NUM_INFO& num, TENVVOLINFOLIST* pInfo)
{
    std::string dir;
    for (int n = 2; n >= 1; --n) {
        if (!CutComponents(szPath, n, &dir)) {
            continue;
        }
        FS_INFO* raw = nullptr;
        const int rc = FSInfoGet(dir.c_str(), &raw);
        qvx::Malloced<FS_INFO> fs(raw);
        if (rc < 0) {
            TLIBC_LOG_ERR("Failed to FSInfoGet (%s)", dir.c_str());
        } else if (fs) {
            FillExternal(dir, num, *fs, pInfo);
            return 0;
        }
    }
    pInfo->writable = 0;
    return TLIBC_ERR_SET(TENV_ERR_NO_VOLUME), -1;
}

}  // namespace

int TENVMountVolInfoGet(const char* szPath, TENVVOLINFOLIST* pInfo)
{
    VOL_NUM_INFO num{};
    if (szPath == nullptr || pInfo == nullptr || szPath[0] != '/' || TENVVolumePathTypeGet(szPath, &num) != 1) {
        syslog(LOG_DEBUG, "%s:%d NOT supported volume path", __FILE_NAME__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (num.volType == VOL_TYPE_USB || num.volType == VOL_TYPE_SATA) {
        return ExternalVolume(szPath, num, pInfo);
    }
    std::string dir;
    if (!CutComponents(szPath, 1, &dir)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    TENVVOLINFOLIST* list = nullptr;
    if (qvx::storage::InternalVolumes(0, dir.c_str(), &list) != 0) {
        return -1;
    }
    for (const TENVVOLINFOLIST* n = list; n != nullptr; n = n->next) {
        if (dir == n->szVolPath) {
            TENVVOLINFOLIST* next = pInfo->next;
            *pInfo = *n;
            pInfo->next = next;
            TENVVolInfoListFree(list);
            return 0;
        }
    }
    TENVVolInfoListFree(list);
    return TLIBC_ERR_SET(TENV_ERR_NO_VOLUME), -1;
}
