/*
 * Moves a service's share link from one share name to another. The link of the service that the
 * old name maps to is removed, then the service that the new name maps to is linked to szTarget.
 * Either failure is only logged, and the function always returns 0.
 */
#include "core/err.h"
#include "services/service.h"

int TENVServiceShareUpdate(const char* szOld, const char* szNew, const char* szTarget)
{
    SERV_SHARE_ID oldId = qvx::services::ShareIdOf(szOld);
    if (oldId != SERV_SHARE_NONE && TENVServiceLinkRemove(oldId) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to execute TENVServiceLinkRemove , SERV_SHARE_ID : %d.\n", __FILE_NAME__,
               __LINE__, __func__, oldId);
    }
    SERV_SHARE_ID newId = qvx::services::ShareIdOf(szNew);
    if (newId != SERV_SHARE_NONE && TENVServiceLinkSet(newId, szTarget) != 0) {
        syslog(LOG_ERR,
               "%s:%d(%s) Failed to execute TENVServiceLinkSet , SERV_SHARE_ID : %d, share name : %s, volume : %s.\n",
               __FILE_NAME__, __LINE__, __func__, newId, szNew, szTarget != nullptr ? szTarget : "(null)");
    }
    return 0;
}
