/*
 * Reports the internal network interface count, trying the kernel proc entry, then the defaults
 * file's maxlanport key, then 1.
 */
#include <cstdio>
#include <cstdlib>

#include "core/conf.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "services/network.h"

int TENVNetInternalNetifNumGet(void)
{
    qvx::File f(fopen("/proc/sys/kernel/tenv_internal_netif_num", "re"));
    int num = 0;
    // A missing entry, unreadable text or a value of 0 or less falls through.
    if (f && fscanf(f.get(), "%d", &num) == 1 && num > 0) {
        return num;
    }
    char value[32];
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "maxlanport", value, sizeof(value), 0) > 0) {
        return atoi(value);
    }
    return 1;
}
