/*
 * Returns 1 only for a path that names a regular file, with links followed; a null path gives 0.
 */
#include <sys/stat.h>

#include "core/file.h"

int TLIBCFileExist(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
