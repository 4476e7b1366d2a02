/*
 * Returns 1 only when an absolute path longer than "/" names a directory, with links followed; bad
 * input sets and logs a parameter error and returns 0.
 */
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "core/file.h"

int TLIBCFileCheckDir(const char* path)
{
    if (path == nullptr || strlen(path) <= 1 || path[0] != '/') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Parameters error. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return 0;
    }
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
