#include "core/err.h"
#include "core/file.h"
#include "core/info.h"
#include "updater/config.h"

int MigrateSetConfigureToNo(void)
{
    // An installer leaves its mark once the appliance was set up through it.
    if (TLIBCFileExist("/.WEBINST_OK") || TLIBCFileExist("/.GRINST_OK")) {
        return 0;
    }
    if (TLIBCINFOSetKeyValue("configured", "no") < 0) {
        TLIBC_LOG_ERR("[%s] Failed to set 'configured' of /etc/tenvinfo.conf to no", "MigrateSetConfigureToNo");
        return -1;
    }
    TLIBC_LOG_ERR("[%s] Success to set 'configured' of /etc/tenvinfo.conf to no", "MigrateSetConfigureToNo");
    return 0;
}
