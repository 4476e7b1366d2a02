// The configuration migration over a pair of tables given by the caller
// (UPDTDoConfigUpgrade and UPDTRunConfigSteps walk gConfigTables), so that a
// test can walk tables of its own; and the kind of run a step runs in.
#pragma once

#include <cstdint>

#include "updater/config.h"

namespace qvx::updater {

int DoConfigUpgradeTables(const UPDT_CONFIG_TABLES* tables, const char* versionFile, const char* event, int bothTables);
int RunConfigStepsTables(const UPDT_CONFIG_TABLES* tables, uint32_t build, uint32_t event, int bothTables);

// Whether the steps run now in a boot run (a boot script's event: from then
// on only this system's software writes the settings) rather than in the
// update run (event "all", while the old system's software still runs) or
// outside any walk. The walk sets its event for its length; a test that runs
// a step by itself sets one with ConfigRunAs.
bool ConfigBootRun();

class ConfigRunAs {
public:
    explicit ConfigRunAs(uint32_t event);
    ~ConfigRunAs();
    ConfigRunAs(const ConfigRunAs&) = delete;
    ConfigRunAs& operator=(const ConfigRunAs&) = delete;

private:
    uint32_t saved_;
};

}  // namespace qvx::updater
