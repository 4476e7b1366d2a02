// The files the boot-device install moves between the package, the boot
// partition and the saved copies on the volume, always through descriptors:
// the package's images as the plan took them, the saved copies through the
// backup folder the backup holds, and every file of the boot partition
// replaced whole (a kernel the next boot reads is never half written).
#pragma once

#include "qvx/raii.h"

// Replaces "/tmp/bootmnt/<name>" by the bytes of the open file src (from its
// start): a temporary file beside it, synced, renamed over the name, the
// folder synced. 0 or -1 (logged).
int BootFileReplace(const char* name, int src);

// The backup folder "tenvb@ckup" of the volume as TENVBootBackupImages made
// it, held until the next backup; -1 when this run made none.
int BootBackupDir(void);
void BootBackupDirHold(qvx::Fd dir);
