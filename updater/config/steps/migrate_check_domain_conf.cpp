#include <sys/file.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "qvx/file_lock.h"
#include "shares/win.h"
#include "step_log.h"
#include "updater/config.h"

int MigrateCheckDomainConf(void)
{
    static const char kName[] = "MigrateCheckDomainConf";
    const int supported = IsSupportDomain();
    const int enabled = IsDomainEnabled();
    if (supported || !enabled) {
        TLIBC_LOG_ERR("[%s] Skip removing domain config (is_support: %d, is_enabled: %d)", kName, supported, enabled);
        return 0;
    }
    // A model without domain support (a system disk moved from another
    // model) goes back to a workgroup before anything mounts its shares. The
    // file service has not started yet at this boot event, so it is left
    // alone; the join refuses a NULL user or password, so both are empty.
    TENV_WIN_JOIN leave{};
    leave.bJoin = 0;
    leave.bNoServiceRestart = 1;
    leave.szDomain = "WorkGroup";
    leave.szUser = "";
    leave.szPassword = "";
    int ret = 0;
    if (TENVWinJoin1(&leave) < 0) {
        STEP_LOG_ERR_STATE("Failed to clear domain info, errno=");
        ret = -1;
    } else {
        if (TENVWinDomainJoinedSet(0) < 0) {
            STEP_LOG_ERR_STATE("set domain config fail, errno=");
        }
        // Home folders of domain users go with the domain; a settings file
        // another process is writing keeps its value rather than wait.
        qvx::FileLockHold lock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5);
        if (lock.ok()) {
            TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "enableduserhome", "no", "%s=\"%s\"\n");
        }
    }
    TLIBC_LOG_ERR("[%s] %s to removing config of domain", kName, ret == 0 ? "Success" : "Failed");
    return ret;
}
