// Closing a share to clients while its folder moves.
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "services/net_service.h"
#include "shares/share_move.h"

int SHAREIBlockShare(TENV_SHARE_DB* pDb, TENV_SHARE* pShare, const char* szOldName)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pShare, -1);
    pShare->flags |= TENV_SHARE_FLAG_BLOCKED;
    if (TENVShareDBSet(pDb, szOldName, pShare) != 0) {
        TLIBC_LOG_ERR("TENVShareDBSet(%s) failed. [0x%04X %s:%d]", pShare->szName, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    if (TENVShareDBDump(pDb) != 0) {
        TLIBC_LOG_ERR("TENVShareDBDump() failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // The daemons read smb.conf again only once it is on disk for a moment.
    sleep(1);
    if (TENVFileServicesReload() < 0) {
        TLIBC_LOG_ERR("TENVFileServicesReload() failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
