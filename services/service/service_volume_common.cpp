/*
 * Helpers that the service-folder functions share for handling paths and choosing volumes. Paths
 * are cut to their parent folder and copied into callers' buffers only when they fit whole. A
 * volume text is accepted only when it parses to a volume root that covers it in both directions.
 * A volume counts as usable for a service by its kind, its file system and its mount state.
 */
#include <cstring>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "service_volume_internal.h"
#include "storage/fs.h"
#include "storage/volume_path.h"

namespace qvx::services {

std::string Parent(std::string path)
{
    // A lone "/" is kept, so "///" gives "/", and "/volume1/web/" becomes "/volume1/web", whose
    // parent is "/volume1".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool PutPath(const std::string& text, char* buf, int size)
{
    // size must count the ending zero: a seven-character text needs eight bytes.
    if (text.size() + 1 > static_cast<size_t>(size)) {
        TLIBC_LOG_ERR("%s does not fit in %d bytes", text.c_str(), size);
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), false;
    }
    memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

bool IsVolumePath(const char* szVol)
{
    VOL_PATH_INFO info{};
    return szVol != nullptr && !qvx::HasDotComponent(szVol) && TENVVolumePathParse(szVol, &info) == 0 &&
           qvx::Covers(szVol, info.szVolPath) && qvx::Covers(info.szVolPath, szVol);
}

bool VolumeUsable(const TENVVOLINFOLIST& vol, const TENV_SERVICE_SETTING& setting)
{
    // A mask of 0 means internal volumes only, the same rule VolumesOf uses.
    const int kinds = setting.volTypeMask == 0 ? VOL_TYPE_INTERNAL : setting.volTypeMask;
    return (vol.volType & kinds) != 0 && TENVFSTypeMaskTest(vol.fsType, setting.fsTypeExcludeMask) == 0 &&
           vol.mounted != 0 && vol.writable != 0;
}

TENVVOLINFOLIST* VolumesOf(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING& setting, VolList* pOwned)
{
    if (pVols != nullptr) {
        return pVols;
    }
    const int kinds = setting.volTypeMask == 0 ? VOL_TYPE_INTERNAL : setting.volTypeMask;
    pOwned->reset(TENVMountVolAllEnum(0, kinds));
    return pOwned->get();
}

}  // namespace qvx::services
