/*
 * Removes a command's crontab schedule line through TENVCrontabUpdate, with or without signalling
 * crond to reread the file; a command that has no line is no error.
 */
#include "core/err.h"
#include "services/crontab.h"

namespace {

int Remove(const char* func, const char* szCmd, int bHup)
{
    if (szCmd == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (TENVCrontabUpdate(szCmd, nullptr, bHup) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", func, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

int TENVScheduleRemove(const char* szCmd) { return Remove(__func__, szCmd, 1); }

int TENVScheduleRemoveNoHup(const char* szCmd) { return Remove(__func__, szCmd, 0); }
