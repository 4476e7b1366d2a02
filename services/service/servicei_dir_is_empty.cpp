/*
 * Tells whether a folder holds nothing but "." and "..". It returns 1 when empty, and 0 both when
 * an entry is found and on any failure; only a failure sets an error code.
 */
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/service.h"
#include "storage/err.h"

int SERVICEIDirIsEmpty(const char* szPath)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szPath[0] != '\0', 0);
    qvx::Dir dir(opendir(szPath));
    if (!dir) {
        // A missing path, or one that goes through something that is not a folder, maps to
        // TENV_ERR_NOT_DIR_MIDDLE.
        const int code = errno == ENOENT || errno == ENOTDIR ? static_cast<int>(TENV_ERR_NOT_DIR_MIDDLE)
                                                             : static_cast<int>(TLIBC_ERR_OPERATION);
        TLIBC_LOG_ERR("opendir(%s) failed, errno=%m", szPath);
        return TLIBC_ERR_SET(code), 0;
    }
    // readdir returns null both at the end and on an error, so errno is cleared first and only a
    // changed errno marks an error.
    errno = 0;
    while (const dirent* e = readdir(dir.get())) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            return 0;
        }
    }
    if (errno != 0) {
        TLIBC_LOG_ERR("readdir(%s) failed, errno=%m", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), 0;
    }
    return 1;
}
