// The configuration migration over a pair of tables given by the caller
// (UPDTDoConfigUpgrade and UPDTRunConfigSteps walk gConfigTables), so that a
// test can walk tables of its own.
#pragma once

#include <cstdint>

#include "updater/config.h"

namespace qvx::updater {

int DoConfigUpgradeTables(const UPDT_CONFIG_TABLES* tables, const char* versionFile, const char* event, int bothTables);
int RunConfigStepsTables(const UPDT_CONFIG_TABLES* tables, uint32_t build, uint32_t event, int bothTables);

}  // namespace qvx::updater
