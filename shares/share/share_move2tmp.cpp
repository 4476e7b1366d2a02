// Moving a folder aside into its volume's "@tmp", to be removed from there.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "shares/share_move.h"
#include "storage/err.h"
#include "storage/volume_path.h"

namespace qvx::shares {

int MoveToTmp(const char* szPath, SetAside* pOut, size_t cbPathMax)
{
    // What goes aside is removed there: a folder strictly below its volume
    // root, reached without a link (one at the folder's own place moves as a
    // link).
    VOL_PATH_INFO info{};
    if (TENVVolumePathParse(szPath, &info) != 0 || qvx::ReachBelow(info.szVolPath, szPath) == qvx::Reach::kOutside) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_PATH), -1;
    }
    // Moved aside only into the held "@tmp", which nobody else can write to.
    const std::string tmp = std::string(info.szVolPath) + "/" TENV_SHARE_TMP_DIR;
    const qvx::Fd vol(open(info.szVolPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!vol) {
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", tmp.c_str(), errno);
        return TLIBC_ERR_SET(TENV_ERR_MKDIR), -1;
    }
    qvx::Fd tmpFd = MoveTmpOpen(vol.get(), info.szVolPath, MoveTmp::kKeep);
    if (!tmpFd) {
        return -1;
    }
    const std::string rest = std::string(szPath + std::string(info.szVolPath).size() + 1) + "." +
                             std::to_string(static_cast<long>(time(nullptr)));
    const std::string target = tmp + "/" + rest;
    if (cbPathMax != 0 && target.size() >= cbPathMax) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    if (renameat(AT_FDCWD, szPath, tmpFd.get(), rest.c_str()) != 0) {
        TLIBC_LOG_ERR("Failed to rename [%s] to [%s], errno=%d/%m", szPath, target.c_str(), errno);
        return TLIBC_ERR_SET(errno == EROFS ? static_cast<int>(TLIBC_ERR_ROFS)
                                            : static_cast<int>(TENV_ERR_FOLDER_RENAME)),
               -1;
    }
    // Nobody else writes in the held "@tmp" while this writer holds the
    // share lock: what stands at the name now is what this call moved there.
    qvx::Fd moved(openat(tmpFd.get(), rest.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!moved) {
        TLIBC_LOG_ERR("open [%s] failed, errno=%d/%m", target.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Metadata only follows; the folder itself has moved already.
    if (TENVEACopy(szPath, target.c_str(), 1, 0, -1, -1, 0, 1) != 0) {
        TLIBC_LOG_ERR("Fail to move the EA of %s to %s.[0x%04X %s:%d]", szPath, target.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    pOut->tmp = std::move(tmpFd);
    pOut->name = rest;
    pOut->path = target;
    pOut->moved = std::move(moved);
    return 0;
}

}  // namespace qvx::shares

int TENVShareMove2Tmp(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath && nullptr != szBuf && 0 < cbBuf, -1);
    qvx::shares::SetAside aside;
    if (qvx::shares::MoveToTmp(szPath, &aside, cbBuf) != 0) {
        return -1;
    }
    snprintf(szBuf, cbBuf, "%s", aside.path.c_str());
    return 0;
}
