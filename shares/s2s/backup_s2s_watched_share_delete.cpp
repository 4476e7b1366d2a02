/*
 * Asks the backup service's removal tool to drop its watch on a share, passing name, path,
 * encryption flag and a final "1".
 */
#include <syslog.h>

#include "core/err.h"
#include "core/info.h"
#include "s2s_internal.h"
#include "shares/s2s.h"

int TENVBackupS2SWatchedShareDelete(const TENV_SHARE* pShare)
{
    using namespace qvx::shares;
    if (pShare == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Without s2s support or the tool, there is nothing to remove and 0 is returned.
    if (TLIBCConfKeyIsYes("support_s2s") != 1 || !IsRegularFile(TENV_S2S_RM_TOOL)) {
        return 0;
    }
    const int ret = S2SRun(TENV_S2S_RM_TOOL, pShare->szName, pShare->szPath, S2SEncArg(pShare), "1");
    if (ret != 0) {
        TLIBC_LOG_ERR("Failed to remove S2S fake shares. shareName:[%s]  ret:[%d]", pShare->szName, ret);
        return -1;
    }
    return 0;
}
