/*
 * Reports whether a key's value in a file equals an expected text, ignoring case, and returns a
 * caller-chosen answer when the key is absent.
 */
#include <strings.h>

#include "core/conf.h"
#include "core/err.h"

int TLIBCFileCheckKeyValue(const char* szFile, const char* szKey, const char* szExpected, int whenAbsent)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr && szExpected != nullptr, 0);
    char buf[512];
    // Only the first line of the key is read, since flags is 0. A value of 512 bytes or more makes
    // the read fail, and that gives 0.
    int rc = TLIBCFileGetKeyValue(szFile, szKey, buf, sizeof(buf), 0);
    if (rc == 0) {
        return whenAbsent;
    }
    // Read failures, a too-long value among them, give 0 and are logged only at debug level.
    if (rc < 0) {
        syslog(LOG_DEBUG, "%s:%d TLIBCFileGetKeyValue(%s) failed [0x%04X %s:%d]", __FILE_NAME__, __LINE__, szKey,
               TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return 0;
    }
    return strcasecmp(buf, szExpected) == 0 ? 1 : 0;
}
