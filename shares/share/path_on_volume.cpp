#include "qvx/path_guard.h"
#include "shares_internal.h"
#include "storage/volume_path.h"

namespace qvx::shares {

bool PathOnVolume(const char* szPath)
{
    VOL_PATH_INFO vol{};
    if (szPath == nullptr || qvx::HasDotComponent(szPath) || TENVVolumePathParse(szPath, &vol) != 0) {
        return false;
    }
    const qvx::Place place = qvx::PlaceOf(vol.szVolPath, szPath);
    return place == qvx::Place::kAt || place == qvx::Place::kBelow;
}

}  // namespace qvx::shares
