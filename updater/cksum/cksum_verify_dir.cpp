/*
 * Checks dir against its checksum list; the trailer line is optional.
 */
#include "updater/cksum.h"

int TENVCksumVerifyDir(const char* dir)
{
    if (dir == nullptr || *dir == '\0') {
        return CKSUM_ERR_NO_DIR;
    }
    return CKSUMIVerifyDir(dir, 0);
}
