// Moving a folder aside into its volume's "@tmp", to be removed from there.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "shares/ea.h"
#include "shares/share_move.h"
#include "storage/err.h"
#include "storage/volume_path.h"

int TENVShareMove2Tmp(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath && nullptr != szBuf && 0 < cbBuf, -1);
    // What goes aside is removed there: a folder strictly below its volume
    // root, reached without a link (one at the folder's own place moves as a
    // link).
    VOL_PATH_INFO info{};
    if (TENVVolumePathParse(szPath, &info) != 0 || qvx::ReachBelow(info.szVolPath, szPath) == qvx::Reach::kOutside) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_PATH), -1;
    }
    const std::string tmp = std::string(info.szVolPath) + "/" TENV_SHARE_TMP_DIR;
    struct stat st;
    if ((stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) && mkdir(tmp.c_str(), 0777) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", tmp.c_str(), err);
        return TLIBC_ERR_SET(err == ENOSPC  ? static_cast<int>(TLIBC_ERR_DISK_FULL)
                             : err == EROFS ? static_cast<int>(TLIBC_ERR_ROFS)
                                            : static_cast<int>(TENV_ERR_MKDIR)),
               -1;
    }
    const std::string target =
        tmp + (szPath + std::string(info.szVolPath).size()) + "." + std::to_string(static_cast<long>(time(nullptr)));
    if (target.size() >= cbBuf) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    if (rename(szPath, target.c_str()) != 0) {
        TLIBC_LOG_ERR("Failed to rename [%s] to [%s], errno=%d/%m", szPath, target.c_str(), errno);
        return TLIBC_ERR_SET(errno == EROFS ? static_cast<int>(TLIBC_ERR_ROFS)
                                            : static_cast<int>(TENV_ERR_FOLDER_RENAME)),
               -1;
    }
    // Metadata only follows; the folder itself has moved already.
    if (TENVEACopy(szPath, target.c_str(), 1, 0, -1, -1, 0, 1) != 0) {
        TLIBC_LOG_ERR("Fail to move the EA of %s to %s.[0x%04X %s:%d]", szPath, target.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    snprintf(szBuf, cbBuf, "%s", target.c_str());
    return 0;
}
