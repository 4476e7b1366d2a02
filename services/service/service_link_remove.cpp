/*
 * Removes a service's link at its table path. A link that is absent counts as success, and lstat
 * looks at the link itself, not at its target.
 */
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "service/service_table.h"

int TENVServiceLinkRemove(int id)
{
    const TENV_SERVICE_SETTING* row = qvx::services::Row(id);
    TLIBC_CHECK_ARG(row != nullptr, -1);
    struct stat st;
    if (lstat(row->szLinkPath, &st) != 0) {
        return 0;
    }
    if (unlink(row->szLinkPath) != 0) {
        // ENOENT here means the link vanished after the lstat.
        int code = errno == ENOENT ? TLIBC_ERR_NOENT : TLIBC_ERR_OPERATION;
        syslog(LOG_ERR, "%s(%d)[%X] unlink : %s", __func__, __LINE__, code, row->szLinkPath);
        return TLIBC_ERR_SET(code), -1;
    }
    return 0;
}
