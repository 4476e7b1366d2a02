/*
 * Joins the domain the ADS way with the given signing choice, then applies the share
 * configuration; -1 at the first that fails, and the join step records its own progress state.
 */
#include <syslog.h>

#include "shares/win.h"

int WINIAdsJoinSetConf(TENV_WIN_JOIN* pJoin, int bSign)
{
    if (WINICheckAndJoinDomain(pJoin, 1, bSign) != 0) {
        syslog(LOG_ERR, "%s:%d check and join failed (%d) (%d)", __FILE_NAME__, __LINE__, -1, bSign);
        return -1;
    }
    if (ErrWINISmbConfModify1(pJoin, 1, bSign) != 0) {
        syslog(LOG_ERR, "%s:%d modify configuration failed (%d)", __FILE_NAME__, __LINE__, bSign);
        TENVWinStateSet("WINIAdsJoinSetConf", "Error System.");
        return -1;
    }
    return 0;
}
