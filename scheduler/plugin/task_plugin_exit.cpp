/*
 * Shuts down the plugin handle set up by TENVSchedTaskPluginInit; a null plugin fails with a
 * bad-parameter error.
 */
#include "core/err.h"
#include "scheduler/task_plugin.h"

int TENVSchedTaskPluginExit(TENV_SCHED_PLUGIN* pPlugin)
{
    if (pPlugin == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (TLIBCPluginExit(&pPlugin->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
