/*
 * Decides and runs one table row. A row matches its own event or UPDT_EVENT_ALL; threshold-0 rows
 * log failures with the build.
 */
#include "core/err.h"
#include "updater/config.h"

int UPDTRunConfigStep(const ConfigUpgradeStep* row, uint32_t build, uint32_t event)
{
    // A null row or null step is an error, unlike the table's terminator.
    if (row == nullptr || row->step == nullptr) {
        return -1;
    }
    bool matches = event == row->event || event == UPDT_EVENT_ALL;
    if (row->threshold == 0) {
        if (!matches) {
            return 0;
        }
        if (row->step() < 0) {
            TLIBC_LOG_ERR("failed to update config for version: %d", static_cast<int>(build));
            return -1;
        }
        return 0;
    }
    // A build-gated row runs for systems at or below its threshold.
    if (row->threshold < build || !matches) {
        return 0;
    }
    TLIBC_LOG_ERR("update config for version: %d", static_cast<int>(row->threshold));
    return row->step() < 0 ? -1 : 0;
}
