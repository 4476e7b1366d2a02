#include <cstdio>

#include "updater/report.h"

void UPDTSetProgress(char stage, int value)
{
    char record[32];
    snprintf(record, sizeof(record), UPDT_PROGRESS_FORMAT, stage, value);
    // A record that cannot be written is skipped; the run goes on.
    (void)UPDTWriteFileLocked(UPDT_PROGRESS_FILE, record, 1);
}
