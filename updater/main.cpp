// The updater's entry point: reads the command line and runs one mode: the
// usage text, the disk check of the installer, the configuration migration
// of a boot event, or the update run.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "storage/disk.h"
#include "updater/boot.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/flash.h"
#include "updater/image.h"
#include "updater/report.h"
#include "updater/stage.h"
#include "updater/state.h"

namespace {

// The appliance kernel's call that allocates (1) and frees (0) the flash
// driver's buffer.
constexpr long kSysMtdDriverBuf = 405;

constexpr int kExitBadUsage = 255;

// Codes of the update run (the analysis brings its own).
enum : int {
    kErrOpenCwd = 1,
    kErrReturnCwd = 2,
    kErrChdir = 3,
    kErrBackup = 15,
    kErrCopyImages = 16,
    kErrNoMemory = 16,
    kErrReadFis = 18,
    kErrPlan = 19,
    kErrWriteFlash = 20,
    kErrBootDevice = 21,
    kErrDriverBuf = 23,
    kErrStaging = UPDT_ERR_STAGE,
};

constexpr const char* kBootScript = "uboot_do_upd.sh";
constexpr const char* kInstalledVersion = "/etc.defaults/VERSION";

// What the command line asked for.
struct Options {
    bool rFlag = false;
    bool xFlag = false;
    bool diskCheck = false;
    bool migrate = false;
    char event[64] = "";
    char versionFile[128] = "";
};

// State of one update run.
struct Run {
    char stage = UPDT_STAGE_ANALYZE;
    int code = 0;
    int startDir = -1;
    FIS_DIR_ENTRY* fis = nullptr;
    int fisCount = 0;
    UPDT_PATCH_VERSION version{};
};

void PrintBanner()
{
    puts("==================================================================");
    puts(" QVX system updater");
    puts(" applies an update package, migrates the configuration at boot");
    puts("==================================================================");
}

void PrintUsage()
{
    PrintBanner();
    puts("updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]");
    puts(" -g: for group update");
    puts(" -c: Do configuration upgrade");
    puts(" -p: version file path for '-c' option ");
    puts(" -v: specify an avaible volume for upgrade task.");
    puts(" -x: decompress hda1.tgz to TenvUpgrade.tar, default to mv hda1.tgz to TenvUpgrade.tar.gz");
    puts(" -d: specify an upd@ter path and check version of system on disk.");
}

// Copies an option's value into its field. A value that does not fit is
// refused rather than cut: a shortened path names another volume or file.
bool TakeValue(int opt, const char* value, char* field, size_t size)
{
    size_t len = strlen(value);
    if (len >= size) {
        TLIBC_LOG_ERR("updater: argument of option [%c] is too long (%zu)", opt, len);
        return false;
    }
    memcpy(field, value, len + 1);
    return true;
}

// 0 when the options were read and a mode is to run, 1 after -h, -1 for a bad
// option or value.
int ReadOptions(int argc, char** argv, Options* o)
{
    int opt;
    while ((opt = getopt(argc, argv, "hgxv:r:c:p:d:")) != -1) {
        switch (opt) {
        case 'h':
            PrintUsage();
            return 1;
        case 'g':
            gbGroupUpdate = 1;
            break;
        case 'x':
            o->xFlag = true;
            break;
        case 'v':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
            }
            break;
        case 'r':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
            }
            o->rFlag = true;
            break;
        case 'c':
            // An event name is only compared, never used as a path: a cut
            // name matches no event and is refused there.
            snprintf(o->event, sizeof(o->event), "%s", optarg);
            o->migrate = true;
            break;
        case 'p':
            if (!TakeValue(opt, optarg, o->versionFile, sizeof(o->versionFile))) {
                return -1;
            }
            break;
        case 'd':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
            }
            o->diskCheck = true;
            break;
        default:
            TLIBC_LOG_ERR("updater: invalid option [%c]", opt);
            return -1;
        }
    }
    return 0;
}

// Checks the system installed on the disk against the package whose
// "VERSION" lies in gszVolume.
int DiskCheck()
{
    if (!gbInstallEnv) {
        TLIBC_LOG_ERR("Bad parameters: is network install: %d", gbInstallEnv);
        return kExitBadUsage;
    }
    int code = 0;
    char dev[32] = "";
    if (TENVDiskSysDevicePathGet(dev, sizeof(dev)) != 0 || UPDTMount(dev, UPDT_SYS_ROOT_MOUNT) != 0) {
        TLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_SYS_ROOT_MOUNT);
        code = 5;
    } else {
        UPDT_SYS_VERSION sys{};
        UPDT_PATCH_VERSION patch{};
        int err = 0;
        if (UPDTGetSystemVersion(UPDT_SYS_ROOT_MOUNT, &sys, &err) != 0) {
            code = 0;  // a disk without a readable system takes any package
        } else if (UPDTGetPatchVersion(gszVolume, &patch, &err) != 0) {
            code = err;
        } else if (UPDTCheckVersion(&sys, &patch, 1, UPDT_CHECK_SAME_BUILD, &err) != 0) {
            code = err;
        }
    }
    UPDTUmount(UPDT_SYS_ROOT_MOUNT);
    return code;
}

// A code that replaces nothing: the first failure of a run is the one the
// management software must hear about.
void FailIfNone(Run* run, int code)
{
    if (run->code == 0) {
        run->code = code;
    }
}

void Progress(Run* run, char stage, int value)
{
    run->stage = stage;
    UPDTSetProgress(stage, value);
}

template <size_t N>
void CopyTemplate(const UPDT_PATCH_ENTRY (&rows)[N])
{
    static_assert(N < UPDT_PATCH_MAX);
    memset(gPatchInfo, 0, sizeof(gPatchInfo));
    memcpy(gPatchInfo, rows, sizeof(rows));
    gnPatchInfo = N;
}

void PickTables(bool usbBoot)
{
    if (usbBoot) {
        CopyTemplate(gPatchInfoUsbBoot);
        TLIBC_LOG_ERR("The TenvBoot partitions exist.");
        return;
    }
    if (TENVManUtilIsJunior() == 1) {
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", "/dev/mtd5");
        CopyTemplate(gPatchInfoJunior);
        memcpy(gMtdDevices, gMtdDevicesJunior, sizeof(gMtdDevicesJunior));
        TLIBC_LOG_ERR("This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    } else {
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", "/dev/mtd7");
        CopyTemplate(gPatchInfoOther);
        memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
        TLIBC_LOG_ERR("This is not junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    }
}

// Enters the update directory: the program's own folder, or "upd@te" of the
// volume when started without a path. 0 or -1 (errno set).
int EnterUpdateDir(const char* argv0)
{
    std::string dir;
    const char* slash = strrchr(argv0, '/');
    if (slash == nullptr) {
        dir = std::string(gszVolume) + "/upd@te";
    } else if (slash == argv0) {
        dir = "/";
    } else {
        dir.assign(argv0, slash - argv0);
    }
    if (chdir(dir.c_str()) != 0) {
        return -1;
    }
    // Every package file is named relative to this folder from here on, and
    // its absolute path must fit the field the other steps build paths from.
    if (getcwd(gszUpdateDir, sizeof(gszUpdateDir)) == nullptr) {
        if (errno == ERANGE) {
            errno = ENAMETOOLONG;
        }
        gszUpdateDir[0] = '\0';
        return -1;
    }
    return 0;
}

// Runs the package's bootloader-update script when it brings one. Only a
// shell that cannot be started fails; the script's own status is not looked at.
int TENVRedBootUpdCheckAndApply()
{
    if (access(kBootScript, F_OK) != 0) {
        TLIBC_LOG_ERR("%s(%d):No %s, skip bootloader update", __func__, __LINE__, kBootScript);
        return 0;
    }
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "/bin/sh %s", kBootScript);
    if (system(cmd) < 0) {
        TLIBC_LOG_ERR("%s(%d):Execute %s Error", __func__, __LINE__, cmd);
        return -1;
    }
    return 0;
}

// The images saved in "tenvb@ckup" go back onto the boot device, so that
// unverified or half-staged images do not boot next time.
void RestoreBootImages(bool locked)
{
    if (!locked && TENVBootPartitionUnlock() != 0) {
        TLIBC_LOG_ERR("fail to unlock boot partition");
        return;
    }
    if (TENVBootRestoreImages() != 0) {
        TLIBC_LOG_ERR("fail to restore images");
    }
    if (!locked) {
        TENVBootPartitionLock();
    }
}

// Installs the images onto the boot device. 0, or the code with which the run
// ends (rollback says whether the rollback follows).
int InstallBootImages(Run* run, const Options& o, bool* rollback)
{
    if (TENVBootPartitionUnlock() != 0) {
        TLIBC_LOG_ERR("fail to unlock boot partition");
        return kErrBootDevice;
    }
    Progress(run, UPDT_STAGE_PATCH, 10);
    if (TENVBootInitPatch() != 0) {
        TLIBC_LOG_ERR("fail to initialize patch info");
        TENVBootPartitionLock();
        return kErrPlan;
    }
    Progress(run, UPDT_STAGE_PATCH, 30);
    if (!gbGroupUpdate && TENVBootBackupImages() != 0) {
        TLIBC_LOG_ERR("failed to backup images");
        TENVBootPartitionLock();
        return kErrBackup;
    }
    Progress(run, UPDT_STAGE_PATCH, 40);
    if (TENVBootInstallPatch(o.rFlag ? 1 : 0) != 0) {
        TLIBC_LOG_ERR("failed to install images");
        TENVBootRestoreImages();
        TENVBootPartitionLock();
        return kErrCopyImages;
    }
    Progress(run, UPDT_STAGE_PATCH, 60);
    if (!o.rFlag && !gbGroupUpdate && TENVBootVerifyPatch() != 0) {
        TLIBC_LOG_ERR("failed to verify images");
        RestoreBootImages(true);
        TENVBootPartitionLock();
        *rollback = true;
        return kErrBootDevice;
    }
    Progress(run, UPDT_STAGE_PATCH, 70);
    TENVBootPartitionLock();
    Progress(run, UPDT_STAGE_PATCH, 80);
    Progress(run, UPDT_STAGE_PATCH, 100);
    return 0;
}

// Writes the images into the flash partitions. 0, or the code with which the
// run ends (rollback says whether the rollback follows).
int InstallFlashImages(Run* run, bool* rollback)
{
    int bytes = 0;
    if (TENVMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0) {
        TLIBC_LOG_ERR("fail to get partition info");
        return kErrReadFis;
    }
    run->fis = static_cast<FIS_DIR_ENTRY*>(malloc(bytes > 0 ? bytes : 1));
    if (run->fis == nullptr) {
        TLIBC_LOG_ERR("malloc fail, errno = %d, %s", errno, strerror(errno));
        return kErrNoMemory;
    }
    run->fisCount = TENVMTDGetPartitionInfo(gszDevMtdPartition, run->fis, bytes, &bytes);
    if (run->fisCount < 0) {
        run->fisCount = 0;
        TLIBC_LOG_ERR("fail to get partition info");
        return kErrReadFis;
    }
    TLIBC_LOG_ERR("number of partitions = [%d]", run->fisCount);
    for (int i = 0; i < run->fisCount; i++) {
        const FIS_DIR_ENTRY& e = run->fis[i];
        TLIBC_LOG_ERR("[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", FIS_NAME_LEN, e.name,
                      static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
                      static_cast<unsigned long>(e.data_length));
    }
    Progress(run, UPDT_STAGE_PATCH, 10);
    if (UPDTInitPatchInfo(run->fis, run->fisCount) != 0) {
        TLIBC_LOG_ERR("fail to initialize patch info ");
        return kErrPlan;
    }
    Progress(run, UPDT_STAGE_PATCH, 20);
    if (!gbGroupUpdate && UPDTBackupOldPartition(run->fis, run->fisCount) != 0) {
        TLIBC_LOG_ERR("fail to backup old patch info ");
        return kErrBackup;
    }
    Progress(run, UPDT_STAGE_PATCH, 60);
    if (UPDTDoPatch(run->fis, run->fisCount) != 0) {
        TLIBC_LOG_ERR("fail to patch new binaries!!");
        *rollback = true;
        return kErrWriteFlash;
    }
    Progress(run, UPDT_STAGE_PATCH, 100);
    return 0;
}

// Asks for (1) or frees (0) the flash driver's buffer. A kernel without the
// call (ENOSYS) needs none; any other failure leaves the message for the user.
int DriverBuffer(long arg)
{
    if (syscall(kSysMtdDriverBuf, arg) == 0) {
        return 0;
    }
    int err = errno;
    TLIBC_LOG_ERR("fail to malloc mtd driver buffer, error = %d, %s", err, strerror(err));
    if (err == ENOSYS) {
        return 0;
    }
    UPDTWriteExtraMsg(UPDT_MSG_REBOOT_AND_UPGRADE);
    return -1;
}

// The update run, up to the point where the rollback would follow. Returns
// whether it does.
bool UpdateSteps(Run* run, const Options& o, bool usbBoot)
{
    Progress(run, UPDT_STAGE_ANALYZE, 10);
    if (!o.rFlag && !gbGroupUpdate) {
        int code = UPDTAnalyze(gbInstallEnv, &run->version);
        if (code != 0) {
            TLIBC_LOG_ERR("fail to analyze, error = %d, %s", code, strerror(errno));
            run->code = code;
            return false;
        }
        Progress(run, UPDT_STAGE_ANALYZE, 100);
    }
    if (DriverBuffer(1) != 0) {
        run->code = kErrDriverBuf;
        return false;
    }

    Progress(run, UPDT_STAGE_PATCH, 0);
    if (TENVRedBootUpdCheckAndApply() != 0) {
        TLIBC_LOG_ERR("fail to check if the uboot update is needed");
        run->code = kErrPlan;
        return false;
    }
    bool rollback = false;
    int code = usbBoot ? InstallBootImages(run, o, &rollback) : InstallFlashImages(run, &rollback);
    if (code != 0) {
        run->code = code;
        return rollback;
    }

    Progress(run, UPDT_STAGE_COPY, 0);
    if (!o.rFlag && !gbGroupUpdate && UPDTStagePatch(&run->version, o.xFlag ? 1 : 0) != 0) {
        run->code = kErrStaging;
        if (usbBoot) {
            RestoreBootImages(false);
        }
        return true;
    }
    if (!gbInstallEnv) {
        UPDTDoConfigUpgrade(kInstalledVersion, "all", 0);
    }
    Progress(run, UPDT_STAGE_COPY, 100);
    Progress(run, UPDT_STAGE_READY, 0);
    static const char kDone[] = "Congratulation!! The update has been completed!!";
    TLIBC_LOG_ERR("%s", kDone);
    UPDTWriteLog(kDone);
    return false;
}

// Puts the flash partitions back from their backup, then removes the backup
// unless the rollback failed: then it is the only copy of the old flash.
void RollBack(Run* run, bool rollback)
{
    if (rollback && !gbGroupUpdate && UPDTRollBack(run->fis, run->fisCount) != 0) {
        TLIBC_LOG_ERR("UPDTRollBack() fail");
        return;
    }
    std::string path = std::string(gszUpdateDir) + "/" + UPDT_BACKUP_DIR;
    int ret = TLIBCProcExec("/bin/rm", "-rf", path.c_str(), nullptr);
    if (ret != 0) {
        TLIBC_LOG_ERR("fail to remove %s [%d]", path.c_str(), ret);
    }
}

// The final progress record, log lines and exit status of an update run.
int Report(const Run& run)
{
    if (run.code == 0) {
        UPDTSetProgress(run.stage, 0);
        return 0;
    }
    char msg[64];
    snprintf(msg, sizeof(msg), "Failed to accomplish the update! (errno = %d)", run.code);
    TLIBC_LOG_ERR("%s", msg);
    UPDTWriteLog(msg);
    UPDTSetProgress(run.stage, -run.code);
    return run.code;
}

int UpdateRun(const char* argv0, const Options& o, bool usbBoot)
{
    Run run;
    PickTables(usbBoot);
    run.startDir = open(".", O_RDONLY | O_CLOEXEC);
    if (run.startDir < 0) {
        TLIBC_LOG_ERR("fail to open current directory. errno=%d, %s", errno, strerror(errno));
        run.code = kErrOpenCwd;
        return Report(run);
    }
    if (EnterUpdateDir(argv0) != 0) {
        TLIBC_LOG_ERR("fail to chdir, errno = %d, %s", errno, strerror(errno));
        run.code = kErrChdir;
    } else if (bool rollback = UpdateSteps(&run, o, usbBoot); rollback || run.code == 0) {
        RollBack(&run, rollback);
    }

    if (DriverBuffer(0) != 0) {
        FailIfNone(&run, kErrDriverBuf);
    }
    free(run.fis);
    run.fis = nullptr;
    if (fchdir(run.startDir) != 0) {
        TLIBC_LOG_ERR("fail to return to the starting directory, errno = %d, %s", errno, strerror(errno));
        FailIfNone(&run, kErrReturnCwd);
    }
    close(run.startDir);
    return Report(run);
}

}  // namespace

int main(int argc, char** argv)
{
    // An inherited "ignore" would make every wait for a child fail.
    signal(SIGCHLD, SIG_DFL);

    bool usbBoot = TENVManUtilIsUsbBoot() != 0;
    TLIBC_LOG_ERR("Start of the updater...");
    UPDTSetProgress(UPDT_STAGE_ANALYZE, 0);
    UPDTRotateLog();
    UPDTWriteLog("Start of the update...");
    snprintf(gszVolume, sizeof(gszVolume), "%s", "/volume1");

    Options o;
    int r = ReadOptions(argc, argv, &o);
    if (r != 0) {
        return r > 0 ? 0 : kExitBadUsage;
    }
    gbInstallEnv = access("/initrd", F_OK) != 0 ? 1 : 0;

    if (o.diskCheck) {
        return DiskCheck();
    }
    if (o.migrate) {
        return UPDTDoConfigUpgrade(o.versionFile, o.event, 1) == 0 ? 0 : kExitBadUsage;
    }
    return UpdateRun(argv[0], o, usbBoot);
}
