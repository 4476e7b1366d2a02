/*
 * Open takes the exclusive layer lock and then the status file; Close shuts the file, archives it
 * if it was writable, and drops the lock, so Close needs the handle Open filled.
 */
#include <fcntl.h>

#include "core/err.h"
#include "vspace_internal.h"

FILE* TENVVSpaceLayerOpen(FILE** ppHandle, const char* szMode)
{
    TLIBC_CHECK_ARG(ppHandle != nullptr && szMode != nullptr, nullptr);
    if (TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_EXCLUSIVE, ppHandle) != 0) {
        return nullptr;
    }
    FILE* fp = vspace::OpenStatusFile(kVSpaceLayerStatusFile, szMode);
    if (fp == nullptr) {
        TLIBC_LOG_ERR("failed to fopen %s, errno=%m", kVSpaceLayerStatusFile);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        TENVVSpaceLayerUnlock(ppHandle);
    }
    return fp;
}

int TENVVSpaceLayerClose(FILE* fp, FILE** ppHandle)
{
    int ret = 0;
    if (fp != nullptr) {
        // Read before fclose, which frees the descriptor; a read-only file changed nothing and is
        // not archived.
        bool written = (fcntl(fileno(fp), F_GETFL) & O_ACCMODE) != O_RDONLY;
        fclose(fp);
        if (written && TENVVSpaceLayerFileArchive() != 0) {
            ret = -1;
        }
    }
    TENVVSpaceLayerUnlock(ppHandle);
    return ret;
}
