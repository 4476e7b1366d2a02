/*
 * Holds the two step tables that the config upgrade walks, and bundles them for the runners. A row
 * holds a build threshold, a step function and the boot event it belongs to. A row with a null
 * step ends each table, and RunTable stops there. Steps run in row order, not threshold order.
 * Rows with threshold 0 run at each matching event whatever the build. A gated row runs only when
 * the old build is at or below its threshold: for build 3150, the rows at 3157, 3174, 3186, 3187,
 * 3199 and 3202 run, while those at 3142, 3134 and every lower threshold are skipped. Every update
 * row belongs to the before-service-start event; the migrate rows carry their own events.
 */
#include "updater/config.h"

// Rows stand in this fixed order, which is not the order of their thresholds
// (3199 comes before 3134).
const ConfigUpgradeStep gConfigUpdateSteps[] = {
    {0, UpdateUnlinkManUtil, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, UpdateUnlinkOldPHPConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, UpdateCrondConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, UpdateTimeZone, UPDT_EVENT_BEFORE_SERVICE_START},
    {2170, UpdateServerCaCert, UPDT_EVENT_BEFORE_SERVICE_START},
    {2173, UpdateBkpConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {2177, UpdateApacheAltPortConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {2178, UpdateEventPassToCrypted, UPDT_EVENT_BEFORE_SERVICE_START},
    {2198, UpdateSmbPasswd, UPDT_EVENT_BEFORE_SERVICE_START},
    {2201, UpdateRemovePackageRcScripts, UPDT_EVENT_BEFORE_SERVICE_START},
    {2205, UpdateEventPassCrypted, UPDT_EVENT_BEFORE_SERVICE_START},
    {2205, UpdateSmsPasswd, UPDT_EVENT_BEFORE_SERVICE_START},
    {2520, UpdateNtpToNtpd, UPDT_EVENT_BEFORE_SERVICE_START},
    {2532, UpdateSnmpdConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {2534, UpdateRecycleBinConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {2558, UpdateBackupMailConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {2615, UpdateNtpdToNtpClient, UPDT_EVENT_BEFORE_SERVICE_START},
    {2615, UpdateDomainDns, UPDT_EVENT_BEFORE_SERVICE_START},
    {2636, UpdateDDNSConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {3199, UpdateNtpConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {3134, UpdateSmartTaskToScheduler, UPDT_EVENT_BEFORE_SERVICE_START},
    {3142, UpdateGuestNetConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {3157, UpdateNsswitchConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {3174, UpdatePoweroffTask, UPDT_EVENT_BEFORE_SERVICE_START},
    {3174, UpdateTftpServiceConf, UPDT_EVENT_BEFORE_SERVICE_START},
    {3186, UpdateRemoveSmbMaxProtocol, UPDT_EVENT_BEFORE_SERVICE_START},
    {3187, UpdateBackupSchedToTask, UPDT_EVENT_BEFORE_SERVICE_START},
    {3202, UpdateBackupSchedCommand, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, nullptr, UPDT_EVENT_ALL},
};

// Boot-event rows carry no threshold; no row belongs to "before_scemd_start".
const ConfigUpgradeStep gConfigMigrateSteps[] = {
    {0, MigrateSetConfigureToNo, UPDT_EVENT_BEFORE_SPACE_ASSEMBLE},
    {0, MigrateNop, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, MigrateCheckInfoMaxLanPort, UPDT_EVENT_BEFORE_NETWORK_START},
    {0, MigrateCheckDomainConf, UPDT_EVENT_BEFORE_SPACE_ASSEMBLE},
    {0, MigrateCheckPciWifi, UPDT_EVENT_BEFORE_NETWORK_START},
    {0, MigrateCheckSataDeepSleep, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, MigrateRemoveSmbMaxProtocol, UPDT_EVENT_BEFORE_SERVICE_START},
    {0, nullptr, UPDT_EVENT_ALL},
};

// The update table always runs; the migrate table runs only when the caller passes a nonzero
// bothTables.
const UPDT_CONFIG_TABLES gConfigTables = {gConfigUpdateSteps, gConfigMigrateSteps};
