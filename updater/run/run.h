// The updater's run modes and the steps of the update run, called by main
// once the command line is read. The update run's files call in this order,
// each only files earlier in it: take_update_lock, start_records, progress, driver_buffer,
// tenv_red_boot_upd_check_and_apply, restore_boot_images, pick_tables,
// enter_update_dir, roll_back, report → install_boot_images,
// install_flash_images → update_steps → update_run. disk_check stands alone.
#pragma once

#include "qvx/raii.h"
#include "updater/check.h"
#include "updater/flash.h"
#include "updater/report.h"
#include "updater/stage.h"

// Runs the package's bootloader-update script when it brings one. 0, or -1
// when the shell cannot be started.
int TENVRedBootUpdCheckAndApply();

namespace qvx::updater {

// Exit status of a bad command line, and of a migration or disk check that
// cannot run.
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
    kErrBusy = 27,
    kErrVolume = 28,
};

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
    qvx::Malloced<FIS_DIR_ENTRY> fis;
    int fisCount = 0;
    // Set when the run resumes an update a power cut interrupted: fis is the
    // directory that update recorded before its first erase, at the time
    // recordWritten (on a boot-device appliance: its backup of the boot
    // partition, taken then).
    bool resumed = false;
    struct timespec recordWritten {};
    UPDT_PATCH_VERSION version{};
};

// Takes the appliance's one update lock, held until the process ends: 0;
// 1 when another update run, disk check or migration holds it, or the
// bootloader script an earlier run started (or anything that script started)
// still runs; -1 when it cannot be taken (logged).
int TakeUpdateLock();

// Whether this process holds the update lock.
bool UpdateLockHeld();

// The update lock's second part, taken on a fresh open file for the
// bootloader script, which inherits it (qvx::RunOptions::keepFd) and holds
// it with everything it starts for as long as any of them lives; the run
// closes its own copy once the script has started. Invalid, logged, when the
// run holds no update lock or it cannot be taken.
qvx::Fd TakeScriptLock();

// The records every mode begins with: the start line in syslog, the progress
// record (A, 0), the update log emptied when too large and its start line.
// Written only while this process holds the update lock: they would go over
// those of the run that holds it.
void StartRecords();

// The disk check of the installer (-d): the system installed on the disk
// against the package whose "VERSION" lies in gszVolume. The exit status.
int DiskCheck();

// The update run: the exit status, after the last progress record and log
// line. It holds the update lock from before its start records; without it
// (another run holds it) the run ends at once with kErrBusy and writes
// nothing but syslog lines.
int UpdateRun(const char* argv0, const Options& o, bool usbBoot);

// The update run, up to the point where the rollback would follow. Returns
// whether it does.
bool UpdateSteps(Run* run, const Options& o, bool usbBoot);

// Installs the images onto the boot device, or writes them into the flash
// partitions. 0, or the code with which the run ends (rollback says whether
// the rollback follows).
int InstallBootImages(Run* run, const Options& o, bool* rollback);
int InstallFlashImages(Run* run, bool* rollback);

// The images saved in "tenvb@ckup" go back onto the boot device; locked says
// whether the caller holds the boot device unlocked already. When they all
// went back in a run that resumed an interrupted update, what that update
// staged on the volume goes too. Whether they all went back.
bool RestoreBootImages(Run* run, bool locked);

// Picks the image and device tables of this appliance.
void PickTables(bool usbBoot);

// Enters the update directory and records its path in gszUpdateDir. 0 or -1
// (errno set).
int EnterUpdateDir(const char* argv0);

// Asks for (1) or frees (0) the flash driver's buffer. 0 or -1.
int DriverBuffer(long arg);

// Records the stage and its progress.
void Progress(Run* run, char stage, int value);

// Tells the log and the update log that the run resumes an interrupted update.
void NoteResumed();

// Puts the flash partitions back from their backup when rollback is set,
// then removes the backup with its record of an update in progress, unless
// the flash is not whole again: the rollback failed, or a group update
// failed over a resumed one.
void RollBack(Run* run, bool rollback);

// The final progress record, log lines and exit status of an update run.
int Report(const Run& run);

}  // namespace qvx::updater
