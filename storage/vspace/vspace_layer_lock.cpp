#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/err.h"
#include "root_file.h"
#include "storage/vspace_layer.h"

// 201 tries 50 ms apart: a writer gets about ten seconds before giving up.
static const int kTries = 201;
static const useconds_t kPauseUs = 50000;

int TENVVSpaceLayerLock(int kind, FILE** ppHandle)
{
    TLIBC_CHECK_ARG(ppHandle != nullptr, -1);
    TLIBC_CHECK_ARG(kind == VSPACE_LAYER_LOCK_SHARED || kind == VSPACE_LAYER_LOCK_EXCLUSIVE, -1);
    // Never truncated, and only root's own file: a link planted at the fixed
    // name is not followed, and a lock file another made (and could hold
    // for ever) is replaced.
    qvx::Fd fd = storage_file::OpenOrMake(kVSpaceLayerLockFile, O_WRONLY);
    if (!fd) {
        TLIBC_LOG_ERR("failed to fopen %s, errno=%m", kVSpaceLayerLockFile);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    const int op = (kind == VSPACE_LAYER_LOCK_SHARED ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (int i = 0; i < kTries; i++) {
        if (flock(fd.get(), op) == 0) {
            FILE* fp = fdopen(fd.get(), "w");
            if (fp == nullptr) {
                TLIBC_LOG_ERR("failed to fopen %s, errno=%m", kVSpaceLayerLockFile);
                return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
            }
            fd.release();
            *ppHandle = fp;
            return 0;
        }
        TLIBC_LOG_ERR("failed to lock %s, errno=%m", kVSpaceLayerLockFile);
        if (i + 1 < kTries) {
            usleep(kPauseUs);
        }
    }
    return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
}

void TENVVSpaceLayerUnlock(FILE** ppHandle)
{
    if (ppHandle == nullptr || *ppHandle == nullptr) {
        return;
    }
    if (flock(fileno(*ppHandle), LOCK_UN) != 0) {
        TLIBC_LOG_ERR("failed to unlock, errno=%m");
    }
    fclose(*ppHandle);
    *ppHandle = nullptr;
}
