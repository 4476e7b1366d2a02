#include "shares/share.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateRecycleBinConf(void)
{
    // The old switch stays when a share could not take its flag: the next
    // run (the first boot) tries again.
    if (TENVShareRecycleBinUpgrade() < 0) {
        STEP_LOG_ERR_STATE("Upgrade recycle bin conf failed. ");
        return -1;
    }
    return 0;
}
