#include <ftw.h>
#include <syslog.h>

#include <cstring>

#include "core/err.h"
#include "services/eventlog.h"
#include "share_set_internal.h"

namespace {

// The encrypted store keeps each name longer than it is in clear: a longer
// name could not be stored there.
constexpr size_t kMaxEncryptedName = 142;
constexpr int kWalkDescriptors = 20;
constexpr int kEventLongDirectory = 0x11800D14;
constexpr int kEventLongFile = 0x11800D15;

// nftw gives its callback no context: the walk notes its finding here.
thread_local bool tooLong = false;

int CheckName(const char* szPath, const struct stat*, int type, struct FTW* pFtw)
{
    if (strlen(szPath + pFtw->base) <= kMaxEncryptedName) {
        return 0;
    }
    const bool dir = type == FTW_D || type == FTW_DNR || type == FTW_DP;
    TENVLogSet1(1, 3, dir ? kEventLongDirectory : kEventLongFile, szPath, nullptr, nullptr, nullptr);
    tooLong = true;
    return 1;
}

}  // namespace

namespace qvx::shares {

int ShareSetEncryptNamesCheck(const char* szFolder)
{
    tooLong = false;
    const int rc = nftw(szFolder, CheckName, kWalkDescriptors, FTW_PHYS);
    if (tooLong) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_LONG_NAME), -1;
    }
    if (rc != 0) {
        TLIBC_LOG_ERR("nftw failed");
        return TLIBC_ERR_SET(TENV_ERR_SHARE_WALK), -1;
    }
    return 0;
}

}  // namespace qvx::shares
