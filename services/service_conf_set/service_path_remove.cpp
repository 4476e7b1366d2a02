#include <sys/stat.h>

#include "core/err.h"
#include "qvx/remove_tree.h"
#include "services/service_conf_set.h"

int SERVICEIPathRemove(const char* szPath)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szPath[0] != '\0', -1);
    struct stat st {};
    if (stat(szPath, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        return 0;
    }
    // A folder may hold another file system mounted below it: what that
    // holds stays, and the removal fails as one that could not finish.
    if (!qvx::RemoveTree(szPath)) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("Failed to rm -rf %s[0x%04X %s:%d]", szPath, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
