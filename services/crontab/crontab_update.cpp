/*
 * Replaces, adds or removes the crontab line of one command under the crontab lock, then sets the
 * file mode to 0644 and, when asked, tells crond to reread it. A new line replaces the command's
 * line, or is added when none matches. A null line deletes the matching line, and finding none is
 * no error.
 */
#include <cerrno>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "services/crontab.h"
#include "line_text.h"
#include "qvx/file_lock.h"

int TENVCrontabUpdate(const char* szCmd, const char* szLine, int bHup)
{
    TLIBC_CHECK_ARG(qvx::services::IsLineKey(szCmd) && !qvx::services::HasLineBreak(szLine), -1);
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    if (!lock.ok()) {
        syslog(LOG_ERR, "%s (%d) Failed to lock crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
        return -1;
    }
    // The command's line is the one whose command holds it: a command that
    // spells a time field, the user or a variable takes no other job's line.
    if (szLine != nullptr) {
        const int rc = qvx::services::CrontabLineSet(szCmd, szLine);
        if (rc < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
            return -1;
        }
        // rc 0 means no line held the command, so the new line is added to the file instead.
        if (rc == 0 && TLIBCFileAddLine(TENV_CRONTAB, nullptr, szLine, TLIBC_FILE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
            return -1;
        }
    } else if (qvx::services::CrontabLineSet(szCmd, nullptr) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", __FILE_NAME__, __LINE__, TLIBCErrGet());
        return -1;
    }
    // A chmod failure is only logged; the update still reports success.
    if (chmod(TENV_CRONTAB, 0644) != 0) {
        TLIBC_LOG_ERR("chmod(%s) failed, errno=%d/%m", TENV_CRONTAB, errno);
    }
    if (bHup == 1) {
        qvx::services::CrondReload();
    }
    return 0;
}
