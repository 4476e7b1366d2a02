#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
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

int MoveFailed(const std::string& source, const std::string& target)
{
    const int err = errno;
    TLIBC_ERR_SET(TLIBC_ERR_RENAME);
    TLIBC_LOG_ERR("Failed to mv -f %s %s[0x%04X %s:%d] errno=%d/%s", source.c_str(), target.c_str(), TLIBCErrGet(),
                  TLIBCErrGetFile(), TLIBCErrGetLine(), err, strerror(err));
    return -1;
}

// Puts source in the place of target so that a cut at any moment leaves
// one of them whole at the target's name or, between the two renames of a
// kernel that cannot swap, the old one at source + ".old" beside source
// (qvx::services::kMovedAside), which the staging's sweep puts right. What
// target held goes last.
int MoveOver(const std::string& source, const std::string& target)
{
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return MoveFailed(source, target);
        }
        return rename(source.c_str(), target.c_str()) == 0 ? 0 : MoveFailed(source, target);
    }
    // The swap leaves what target held at source.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        if (SERVICEIPathRemove(source.c_str()) < 0) {
            TLIBC_LOG_ERR("%s is left behind", source.c_str());
        }
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return MoveFailed(source, target);
    }
    // A file replaces a file in one rename.
    struct stat from {};
    if (lstat(source.c_str(), &from) == 0 && S_ISREG(from.st_mode) && S_ISREG(st.st_mode)) {
        return rename(source.c_str(), target.c_str()) == 0 ? 0 : MoveFailed(source, target);
    }
    const std::string aside = source + qvx::services::kMovedAside;
    if (SERVICEIPathRemove(aside.c_str()) < 0 || rename(target.c_str(), aside.c_str()) != 0) {
        return MoveFailed(source, target);
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
        const int ret = MoveFailed(source, target);
        if (rename(aside.c_str(), target.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to put %s back, errno=%d/%m", target.c_str(), errno);
        }
        return ret;
    }
    if (SERVICEIPathRemove(aside.c_str()) < 0) {
        TLIBC_LOG_ERR("%s is left behind", aside.c_str());
    }
    return 0;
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
    if (bMove != 0) {
        // Removing the target first would leave neither in place for a
        // while: a kill there lost both.
        return MoveOver(source, target);
    }
    if (SERVICEIPathRemove(target.c_str()) < 0) {
        return -1;
    }
    // cp stays: it copies only the staging's items, in folders root alone writes (/etc, /usr/tenv/etc, ...).
    if (TLIBCProcExec("/bin/cp", "-rf", source.c_str(), target.c_str(), nullptr) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        TLIBC_LOG_ERR("Failed to %s %s %s[0x%04X %s:%d]", "cp -rf", source.c_str(), target.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
