#include "core/conf.h"
#include "core/err.h"
#include "line_text.h"
#include "qvx/store_lock.h"
#include "services/time.h"

int TENVNtpConfUpdate(const char* szMatch, const char* szLine)
{
    // An empty match would take the first line, whatever it sets; a line
    // break would write a line of its own.
    TLIBC_CHECK_ARG(qvx::services::IsLineKey(szMatch) && !qvx::services::HasLineBreak(szLine), -1);
    // The look for the line and its change are one: a line another writer
    // adds or changes in between would be lost in the rewrite.
    qvx::StoreLock lock(qvx::services::kNtpStore);
    if (!lock.ok()) {
        return -1;
    }
    if (szLine == nullptr) {
        int rc;
        while ((rc = TLIBCFileSetLine(TENV_NTP_CONF, szMatch, nullptr, 0)) > 0) {
        }
        if (rc < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to remove line in ntp.conf (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
            return -1;
        }
        return 0;
    }
    // Big enough for any line, so that a long one is found and replaced.
    char found[1024];
    int rc = TLIBCFileGetLine(TENV_NTP_CONF, szMatch, found, sizeof(found), 0);
    if (rc < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get line in ntp.conf (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
        return -1;
    }
    if (rc > 0) {
        if (TLIBCFileSetLine(TENV_NTP_CONF, szMatch, szLine, 0) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to set line in ntp.conf (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
            return -1;
        }
    } else if (TLIBCFileAddLine(TENV_NTP_CONF, nullptr, szLine, TLIBC_FILE_AFTER) <= 0) {
        syslog(LOG_ERR, "%s (%d) Failed to add line in ntp.conf (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
        return -1;
    }
    return 0;
}
