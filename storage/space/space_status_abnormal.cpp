/*
 * Reports a space as abnormal when it is null or when its flags carry a crashed array, an abnormal
 * group or a running job.
 */
#include "storage/space.h"

int SPACEIStatusAbnormal(const SPACE_INFO* pInfo)
{
    if (pInfo == nullptr) {
        return 1;
    }
    const int32_t flags = pInfo->flags;
    // Negative flags (sign bit set) never count as abnormal.
    return flags > 0 && (flags & (SPACE_FLAG_RAID_CRASHED | SPACE_FLAG_VG_ABNORMAL | SPACE_FLAG_JOB)) != 0 ? 1 : 0;
}
