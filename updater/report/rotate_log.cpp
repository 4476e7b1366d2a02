/*
 * Resets the update log once it grows past UPDT_LOG_MAX_SIZE; a missing log is left alone.
 */
#include <sys/stat.h>

#include "core/err.h"
#include "updater/report.h"

void UPDTRotateLog(void)
{
    struct stat st;
    if (stat(UPDT_LOG_FILE, &st) == 0 && st.st_size > UPDT_LOG_MAX_SIZE) {
        TLIBCErrLogReset(UPDT_LOG_FILE);
    }
}
