// Installing the kernel, ramdisk and vendor images onto the separate boot
// device of appliances that have one: the system-wide boot lock around the
// mount of its second partition, the plan of which files the package
// replaces, the copies saved on the data volume, the install with the
// package's checksum lines, the restore after a failed install, and the
// check of the partition against its checksum list.
#pragma once

#include <time.h>

#define TENV_BOOT_DEVICE "/dev/tenvboot2"
#define TENV_BOOT_MOUNT "/tmp/bootmnt"

// The boot lock: one System V semaphore (0666, value 1 when created), taken
// with -1 and given back with +1, both with SEM_UNDO.
#define TENV_BOOT_SEM_KEY 0x9335808

// The kernel's reference count of installers using the boot partition: "1"
// raises it, "0" lowers it (boot-device appliances only).
#define TENV_INSTALL_FLAG_FILE "/proc/sys/kernel/tenv_install_flag"

// Folder of the data volume (gszVolume) holding this run's copies of the
// files the package replaces.
#define TENV_BOOT_BACKUP_DIR "tenvb@ckup"

// The package's checksum list; its lines for the new files are gathered in
// "/tmp/checksum.tenv.tmp" and become the boot partition's list.
#define TENV_BOOT_CKSUM_NAME "checksum.tenv"
#define TENV_BOOT_CKSUM_TMP "/tmp/checksum.tenv.tmp"

// fLock 1: takes the boot lock and mounts szDevice (NULL: "/dev/tenvboot2")
// on "/tmp/bootmnt", first as ext2, then as vfat; 0 or -1 (the lock given
// back). A failed wait for the lock is logged and the mount goes on without
// it. fLock 0: unmounts and gives back what this process took; always 0.
int TENVBootLock(const char* szDevice, int fLock);
// TENVBootLock("/dev/tenvboot2", 1) and TENVBootLock("/dev/tenvboot2", 0).
int TENVBootPartitionUnlock(void);
int TENVBootPartitionLock(void);

// The semaphore's id, creating the set when it does not exist; 1 or 0.
int TENVBootSemGet(int* pSemId);
// Raises the semaphore by one (SEM_UNDO); 1 or 0.
int TENVBootSemSignal(void);
// Lowers the reference count and raises the semaphore, each only when this
// process raised or lowered it; 1, or 0 when the count could not be lowered.
int TENVBootLockRelease(void);

// Marks the rows of gPatchInfo whose files the package brings; a missing
// mandatory file fails the plan. 0 or -1.
int TENVBootInitPatch(void);

// Saves the boot partition's copies of the files to be replaced, and its
// checksum list, in "tenvb@ckup" of the volume (emptied first). 0 or -1.
int TENVBootBackupImages(void);

// Copies the new files onto the boot partition; unless fSkipChecksum (-r),
// with the package's checksum lines for them as the partition's new list.
// 0 or -1.
int TENVBootInstallPatch(int fSkipChecksum);

// Puts back what TENVBootBackupImages saved in this run and removes new
// files that it found absent before; a mandatory image is never removed.
// 0, or -1 when any file could not be put back.
int TENVBootRestoreImages(void);

// Checks the boot partition against its checksum list (0 for a group
// update). 0 or -1.
int TENVBootVerifyPatch(void);

namespace qvx::boot {

// Whether the backup this run took is that of an install an earlier run left
// unfinished (its record found in "tenvb@ckup"), and then when it was taken.
bool Resumed(struct timespec* since);

// Removes the record of an install in progress once the boot partition is
// whole again. 0, or -1 (logged); none is no failure.
int RecordRemove();

}  // namespace qvx::boot
