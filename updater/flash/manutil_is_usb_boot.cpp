/*
 * Reports the first integer in the kernel's dynamic-module entry. A failure to open, read or parse
 * it is logged and counts as 0.
 */
#include <cstdio>
#include <syslog.h>

#include "qvx/raii.h"
#include "updater/flash.h"

static const char kDynModule[] = "/proc/sys/kernel/tenv_dyn_module";

int TENVManUtilIsUsbBoot(void)
{
    qvx::File fp(fopen(kDynModule, "r"));
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): failed to open %s", __FILE_NAME__, __LINE__, kDynModule);
        return 0;
    }
    char line[32];
    int value = 0;
    if (fgets(line, sizeof(line), fp.get()) == nullptr || sscanf(line, "%d", &value) != 1) {
        syslog(LOG_ERR, "%s:%d fgets failed for SZF_SYS_HAS_DYN_MODULE", __FILE_NAME__, __LINE__);
        return 0;
    }
    // The value read is returned as it stands; it is not narrowed to 0 or 1.
    return value;
}
