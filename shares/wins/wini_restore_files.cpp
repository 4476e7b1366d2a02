#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "core/file.h"
#include "shares/win.h"
#include "wins_internal.h"

void WINIRestoreFiles(void)
{
    for (const qvx::shares::JoinBackup& b : qvx::shares::kJoinBackups) {
        if (!b.restore) {
            continue;
        }
        if (TLIBCFileExist(b.bak) == 1) {
            if (rename(b.bak, b.file) != 0) {
                syslog(LOG_ERR, "%s:%d restore %s failed: %m", __FILE_NAME__, __LINE__, b.file);
            }
        } else if (strcmp(b.file, TENV_SMB_CONF) != 0 && unlink(b.file) != 0 && errno != ENOENT) {
            // A file the join made without a copy before it goes; the share
            // configuration is never removed.
            syslog(LOG_ERR, "%s:%d remove %s failed: %m", __FILE_NAME__, __LINE__, b.file);
        }
    }
}
