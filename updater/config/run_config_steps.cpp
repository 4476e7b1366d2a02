#include <utility>

#include "qvx/config_tables.h"
#include "updater/config.h"

// A null table counts as empty and passes.
static bool RunTable(const ConfigUpgradeStep* table, uint32_t build, uint32_t event)
{
    bool ok = true;
    for (const ConfigUpgradeStep* row = table; row != nullptr && row->step != nullptr; ++row) {
        // Every row is tried, also after a failure.
        if (UPDTRunConfigStep(row, build, event) != 0) {
            ok = false;
        }
    }
    return ok;
}

namespace qvx::updater {

namespace {

// Only ConfigRunAs sets and restores this.
uint32_t gRunEvent = 0;  // the event of the walk that runs now, 0 outside one

}  // namespace

// True only inside a walk for one boot event, not for UPDT_EVENT_ALL.
bool ConfigBootRun() { return gRunEvent != 0 && gRunEvent != UPDT_EVENT_ALL; }

// The previous event is saved, so a nested walk hands back the outer event when it ends.
ConfigRunAs::ConfigRunAs(uint32_t event) : saved_(std::exchange(gRunEvent, event)) {}

ConfigRunAs::~ConfigRunAs() { gRunEvent = saved_; }

int RunConfigStepsTables(const UPDT_CONFIG_TABLES* tables, uint32_t build, uint32_t event, int bothTables)
{
    if (tables == nullptr) {
        return -1;
    }
    const ConfigRunAs run(event);
    bool ok = RunTable(tables->update, build, event);
    // The migrate table runs even when the update table failed.
    if (bothTables != 0 && !RunTable(tables->migrate, build, event)) {
        ok = false;
    }
    return ok ? 0 : -1;
}

}  // namespace qvx::updater

int UPDTRunConfigSteps(uint32_t build, uint32_t event, int bothTables)
{
    return qvx::updater::RunConfigStepsTables(&gConfigTables, build, event, bothTables);
}
