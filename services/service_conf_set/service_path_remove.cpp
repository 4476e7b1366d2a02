#include <sys/stat.h>

#include "core/err.h"
#include "core/proc.h"
#include "services/service_conf_set.h"

int SERVICEIPathRemove(const char* szPath)
{
    TLIBC_CHECK_ARG(szPath != nullptr && szPath[0] != '\0', -1);
    struct stat st {};
    if (stat(szPath, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        return 0;
    }
    if (TLIBCProcExec("/bin/rm", "-rf", szPath, nullptr) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("Failed to rm -rf %s[0x%04X %s:%d]", szPath, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
