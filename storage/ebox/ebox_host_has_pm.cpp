/*
 * Builds host file paths and tells whether a SCSI host has a port multiplier, which it does when
 * its info file has a non-empty "tenv_device_list".
 */
#include <cstdio>

#include "core/conf.h"
#include "ebox_internal.h"

namespace qvx::ebox {

int HostFilePath(char* szOut, const char* szHostPath, const char* szFile)
{
    int n = snprintf(szOut, EBOX_PATH_MAX, "%s%s", szHostPath, szFile);
    // An encoding error or truncation empties szOut and fails.
    if (n < 0 || n >= EBOX_PATH_MAX) {
        szOut[0] = '\0';
        return 0;
    }
    return 1;
}

}  // namespace qvx::ebox

int TENVEBoxHostHasPM(const char* szHostPath)
{
    if (szHostPath == nullptr || !TENVEBoxIsSupported()) {
        return 0;
    }
    char info[EBOX_PATH_MAX];
    if (!qvx::ebox::HostFilePath(info, szHostPath, EBOX_INFO_FILE)) {
        return 0;
    }
    return TLIBCFileGetKeyValue(info, "tenv_device_list", nullptr, 0, 0) > 0 ? 1 : 0;
}
