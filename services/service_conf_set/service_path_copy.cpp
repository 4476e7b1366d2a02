#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "core/str.h"
#include "services/service_conf_set.h"

namespace {

// text trimmed into *pOut; false when trimming fails.
bool Trimmed(const char* text, std::string* pOut)
{
    std::string copy(text);
    if (TLIBCStrTrimSpace(copy.data(), nullptr) < 0) {
        TLIBC_LOG_ERR("TLIBCStrTrimSpace() failed![0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return false;
    }
    pOut->assign(copy.c_str());
    return true;
}

}  // namespace

int SERVICEIPathCopy(const char* szSource, const char* szTarget, int bMove)
{
    TLIBC_CHECK_ARG(szSource != nullptr && szTarget != nullptr && szSource[0] != '\0' && szTarget[0] != '\0', -1);
    std::string source;
    std::string target;
    if (!Trimmed(szSource, &source) || !Trimmed(szTarget, &target)) {
        return -1;
    }
    struct stat st {};
    if (stat(source.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        TLIBC_ERR_SET(TENV_ERR_PATH_KIND);
        TLIBC_LOG_ERR("Source path is not valid (src path: %s)[0x%04X %s:%d]", source.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (S_ISREG(st.st_mode) && !target.empty() && target.back() == '/') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("source/target must both be folder or file[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    if (SERVICEIPathRemove(target.c_str()) < 0) {
        return -1;
    }
    const int ret = bMove != 0 ? TLIBCProcExec("/bin/mv", "-f", source.c_str(), target.c_str(), nullptr)
                               : TLIBCProcExec("/bin/cp", "-rf", source.c_str(), target.c_str(), nullptr);
    if (ret != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("Failed to %s %s %s[0x%04X %s:%d]", bMove != 0 ? "mv -f" : "cp -rf", source.c_str(),
                      target.c_str(), TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
