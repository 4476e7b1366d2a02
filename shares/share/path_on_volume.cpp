#include <string>
#include <string_view>

#include "qvx/path_guard.h"
#include "shares_internal.h"
#include "storage/volume_path.h"

namespace qvx::shares {

namespace {

bool OnVolume(const char* szPath, VOL_PATH_INFO* pVol)
{
    if (szPath == nullptr || qvx::HasDotComponent(szPath) || TENVVolumePathParse(szPath, pVol) != 0) {
        return false;
    }
    const qvx::Place place = qvx::PlaceOf(pVol->szVolPath, szPath);
    return place == qvx::Place::kAt || place == qvx::Place::kBelow;
}

bool HasAtComponent(std::string_view path)
{
    return path.find("/@") != std::string_view::npos || (!path.empty() && path[0] == '@');
}

}  // namespace

bool PathOnVolume(const char* szPath)
{
    VOL_PATH_INFO vol{};
    return OnVolume(szPath, &vol);
}

bool ShareFolderAllowed(const char* szPath)
{
    VOL_PATH_INFO vol{};
    std::string real;
    if (!OnVolume(szPath, &vol) || !qvx::RealPath(szPath, &real) || HasAtComponent(szPath) || HasAtComponent(real)) {
        return false;
    }
    // Opened to all, the folder of a whole internal volume would let users
    // rename every other share's folder and the system's.
    const bool wholeDisk = vol.volType == VOL_TYPE_USB || vol.volType == VOL_TYPE_SATA;
    return wholeDisk || qvx::PlaceOf(vol.szVolPath, szPath) != qvx::Place::kAt;
}

}  // namespace qvx::shares
