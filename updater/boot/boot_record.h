// The record of an install in progress on the boot device,
// "tenvb@ckup/.in-progress" on the volume: for each file the install
// replaces, what the backup holds of it (a copy with its size and CRC, that
// the partition had no such file, or nothing), and when the backup was taken.
// Written whole and synced once the backup is complete, before the first file
// is replaced; removed once the boot partition is whole again (the run ended
// well, or a restore put every file back). A run that finds it resumes the
// interrupted install: it keeps that backup, which holds the partition as it
// was before, rather than saving what the interrupted run left half replaced.
#pragma once

#include <time.h>

#include "updater/image.h"
#include "updater/state.h"

// Writes the record of the saved states of this run (rows covered, and the
// checksum list) into the backup folder open at dir; since is when the backup
// was first taken. true, or false (logged).
bool BootRecordWrite(int dir, const bool (&covered)[UPDT_PATCH_MAX], const struct timespec& since);

// Reads the record in the backup folder open at dir and checks every copy it
// names. kFound sets the saved state of each file it names, marks its row in
// covered and sets since; kNone when there is none (or one cut short while it
// was written); kBad, logged, when it or a copy does not hold what it should.
qvx::image::Record BootRecordRead(int dir, bool (&covered)[UPDT_PATCH_MAX], struct timespec* since);

// That this run's backup is that of an interrupted install, taken at since
// (qvx::boot::Resumed tells it).
void BootResumedSet(bool resumed, const struct timespec& since);

// Whether an update given another folder or volume is unfinished
// (qvx::image::InProgressElsewhere): what it changed must not be saved as
// this run's backup.
bool OtherInProgress();
