#include "config/steps/settings_hold.h"
#include "core/err.h"
#include "qvx/raii.h"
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
    // What the leave ends with is written first, in one write: the leave
    // records the workgroup in the share configuration before its last
    // steps, so a run killed in between (a power cut at boot) would leave the
    // next boot's run a workgroup to find and nothing to do, and the domain's
    // marks would stay for good. Home folders of domain users go with the
    // domain; a settings file another process is writing keeps its values
    // rather than wait, and the leave's own end still clears the mark.
    {
        qvx::updater::SettingsHold settings(kName);
        qvx::SzHash flags(512);
        if (!settings.ok() || !flags || TLIBCSzHashSetValue(flags.addr(), "domainjoined", "no") < 0 ||
            TLIBCSzHashSetValue(flags.addr(), "enableduserhome", "no") < 0 ||
            settings.SetKeys(flags.get(), nullptr) < 0) {
            STEP_LOG_ERR_STATE("set domain config fail, errno=");
        }
    }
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
    }
    TLIBC_LOG_ERR("[%s] %s to removing config of domain", kName, ret == 0 ? "Success" : "Failed");
    return ret;
}
