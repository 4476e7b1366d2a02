// What TENVBootBackupImages learnt about each file it was to save, kept for
// TENVBootRestoreImages of the same run: a restore puts back only copies
// this run made, never stale ones an earlier run left in "tenvb@ckup".
#pragma once

enum BootSaved : int {
    BOOT_SAVED_NONE = 0,  // no copy made by this run (backup skipped or failed)
    BOOT_SAVED_COPY,      // copied into "tenvb@ckup"
    BOOT_SAVED_ABSENT,    // the boot partition had no such file
};

// Row of gPatchInfo, or BOOT_SAVED_CKSUM_ROW for the checksum list.
enum : int { BOOT_SAVED_CKSUM_ROW = -1 };

void BootSavedReset(void);
void BootSavedSet(int row, BootSaved state);
BootSaved BootSavedGet(int row);
