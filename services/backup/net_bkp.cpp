/*
 * Reports whether network backup is enabled, and starts or stops its two daemons. When the
 * defaults say SSH is supported, it then stops or restarts sshd to match.
 */
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/proc.h"
#include "services/backup.h"
#include "setting_switch.h"

int TENVNetBkpIsEnabled(void) { return qvx::services::SettingIsOn("runnetbkp", 3); }

int TENVNetBkpService(int action)
{
    // 1 stops and 2 starts; any other action is refused before anything runs.
    if (action != 1 && action != 2) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const char* word = action == 1 ? "stop" : "start";
    bool ran = TLIBCProcExec("/usr/tenv/etc/rc.d/S84rsyncd.sh", word, nullptr) != -1;
    // The second script runs even when the first failed, and ran stays true only if both ran.
    ran = TLIBCProcExec("/usr/tenv/etc/rc.d/S85tenvnetbkpd.sh", word, nullptr) != -1 && ran;
    if (!ran) {
        return -1;
    }
    char ssh[16] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "supportssh", ssh, sizeof(ssh), 0) <= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    if (strcmp(ssh, "yes") != 0) {
        return 0;
    }
    // Network backups over SSH need the SSH daemon to see the new state.
    const char* sshWord = action == 1 ? "stop" : "restart";
    return TLIBCProcExec("/usr/tenv/etc/rc.d/S95sshd.sh", sshWord, nullptr) != -1 ? 0 : -1;
}
