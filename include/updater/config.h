// Configuration migration: two tables of steps gated by the build number of
// the system installed before the update and by a boot event, the dispatcher
// that walks them, and the updater's way of running a shell command.
#pragma once

#include <cstdint>

// Boot events by code; "all" matches every step.
enum UPDT_EVENT : uint32_t {
    UPDT_EVENT_BEFORE_NETWORK_START = 1,
    UPDT_EVENT_BEFORE_SPACE_ASSEMBLE = 2,
    UPDT_EVENT_BEFORE_SCEMD_START = 3,
    UPDT_EVENT_BEFORE_SERVICE_START = 4,
    UPDT_EVENT_ALL = 5,
};

// One row: a build threshold (0: none), the step (negative on failure) and
// its event. A table ends with the row {0, NULL, UPDT_EVENT_ALL}.
struct ConfigUpgradeStep {
    uint32_t threshold;
    int (*step)(void);
    uint32_t event;
};

// The build-gated table and the boot-event table, in their fixed order.
extern const ConfigUpgradeStep gConfigUpdateSteps[];
extern const ConfigUpgradeStep gConfigMigrateSteps[];

// The pair of tables a migration walks.
struct UPDT_CONFIG_TABLES {
    const ConfigUpgradeStep* update;   // always walked
    const ConfigUpgradeStep* migrate;  // walked with the both-tables flag
};
extern const UPDT_CONFIG_TABLES gConfigTables;

// Reads "buildnumber" from versionFile and runs the steps of event (by name)
// from the first table, and from the second too with bothTables. 0 or -1.
int UPDTDoConfigUpgrade(const char* versionFile, const char* event, int bothTables);

// Tries every row (a failure does not stop the walk); -1 when any step failed.
int UPDTRunConfigSteps(uint32_t build, uint32_t event, int bothTables);

// Runs one row when its event and threshold say so: 0 ran and succeeded, or
// skipped; -1 ran and failed, or no row.
int UPDTRunConfigStep(const ConfigUpgradeStep* row, uint32_t build, uint32_t event);

// Runs cmd through the shell. 0 when it exited with status 0; -1 for NULL, a
// shell that cannot be started, a non-zero status or an end by a signal.
int UPDTExecute(const char* cmd);

// The steps of the two tables.
int UpdateUnlinkManUtil(void);
int UpdateUnlinkOldPHPConf(void);
int UpdateCrondConf(void);
int UpdateTimeZone(void);
int UpdateServerCaCert(void);
int UpdateBkpConf(void);
int UpdateApacheAltPortConf(void);
int UpdateEventPassToCrypted(void);
int UpdateSmbPasswd(void);
int UpdateRemovePackageRcScripts(void);
int UpdateEventPassCrypted(void);
int UpdateSmsPasswd(void);
int UpdateNtpToNtpd(void);
int UpdateSnmpdConf(void);
int UpdateRecycleBinConf(void);
int UpdateBackupMailConf(void);
int UpdateNtpdToNtpClient(void);
int UpdateDomainDns(void);
int UpdateDDNSConf(void);
int UpdateNtpConf(void);
int UpdateSmartTaskToScheduler(void);
int UpdateGuestNetConf(void);
int UpdateNsswitchConf(void);
int UpdatePoweroffTask(void);
int UpdateTftpServiceConf(void);
int UpdateRemoveSmbMaxProtocol(void);
int UpdateBackupSchedToTask(void);
int UpdateBackupSchedCommand(void);
int MigrateSetConfigureToNo(void);
int MigrateNop(void);
int MigrateCheckInfoMaxLanPort(void);
int MigrateCheckDomainConf(void);
int MigrateCheckPciWifi(void);
int MigrateCheckSataDeepSleep(void);
int MigrateRemoveSmbMaxProtocol(void);

// Routines the steps share. Removes "max protocol" from [global] of an
// smb.conf; 0 or -1.
int RemoveSmbMaxProtocol(const char* path);
// 1 when the model supports Windows domains ("supportdomain" of the defaults
// reads "yes" in any case), else 0.
int IsSupportDomain(void);
// The domain-membership flag of the share configuration; 0 when it cannot be
// read (logged).
int IsDomainEnabled(void);
// Turns "bkp_shares" of every section of a backup settings file into
// "bkp_folders"; 0 (also for a missing file) or -1.
int UpdateBkpSharesToFolders(const char* file);
// Turns the crontab line of a backup command into a scheduler task and writes
// its id as "schedule_id" of the section (-1 when there is no line; an id an
// earlier run wrote is kept); type 0-4: local, network, S3, LUN local, LUN
// network. 0 or -1.
int CreateBackupSchedTask(const char* cmd, const char* file, const char* section, int type);
// Gives the scheduler task of every section with a "schedule_id" above 0 the
// command made from format, program and the section name. 0 or -1.
int UpdateBackupSchedSetting(const char* file, const char* program, const char* format);
