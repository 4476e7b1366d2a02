/*
 * Progress keeps the latest stage in the run, which Report reuses for the final record.
 */
#include "run/run.h"

#include "core/err.h"

namespace qvx::updater {

void Progress(Run* run, char stage, int value)
{
    run->stage = stage;
    UPDTSetProgress(stage, value);
}

void NoteResumed()
{
    static const char kResuming[] = "resuming an interrupted update";
    TLIBC_LOG_ERR("%s", kResuming);
    UPDTWriteLog(kResuming);
}

}  // namespace qvx::updater
