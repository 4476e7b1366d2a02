/*
 * The final progress record keeps the last stage: value 0 on success, otherwise the code negated,
 * so code 19 gives -19.
 */
#include "run/run.h"

#include <cstdio>

#include "core/err.h"

namespace qvx::updater {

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

}  // namespace qvx::updater
