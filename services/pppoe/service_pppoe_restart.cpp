/*
 * Reports the PPPoE link while holding the info-file lock. It returns 1 when pppoe_enable is yes
 * and adsl-connect runs, 0 when the link is off or the key is absent, and -1 when a read or the
 * lock fails.
 */
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/proc.h"
#include "qvx/run.h"
#include "services/ddns.h"

namespace {

constexpr const char* kLinkDaemon = "adsl-connect";

// The link's state with the settings lock held.
int LinkState(int sync)
{
    char value[32];
    int n = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "pppoe_enable", value, sizeof(value), 0);
    if (n < 0) {
        return -1;
    }
    // A missing pppoe_enable key counts as off.
    if (n == 0) {
        return 0;
    }
    int pids[4];
    // When the link is switched off but still running, it is stopped.
    if (strcasecmp(value, "yes") != 0) {
        if (TLIBCPs(kLinkDaemon, pids, 4) > 0) {
            qvx::Run(qvx::ShellLine("/usr/sbin/adsl-stop > /dev/null 2>&1"));
        }
        return 0;
    }
    int found = TLIBCPs(kLinkDaemon, pids, 4);
    if (found < 0) {
        return -1;
    }
    if (found > 0) {
        return 1;
    }
    // When the link is switched on but no daemon runs, sync 1 records it as off, which is why sync
    // 1 takes the exclusive lock.
    if (sync == 1 && TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "pppoe_enable", "no", "%s=\"%s\"\n") < 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int TENVServicePPPoERestart(int sync)
{
    int op = sync == 1 ? LOCK_EX : LOCK_SH;
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | op | LOCK_NB, 5) != 0) {
        return -1;
    }
    // The lock goes on every path, whatever the state turned out to be.
    int result = LinkState(sync);
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) != 0) {
        return -1;
    }
    return result;
}
