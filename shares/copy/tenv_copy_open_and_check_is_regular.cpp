// Opening a copy's source and making sure it is a regular file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/kernel.h"
#include "qvx/raii.h"
#include "qvx/tenv_stat.h"
#include "shares/copy.h"

// Returns a descriptor the caller must close, and only when it names a regular file; every other
// outcome returns -1, and qvx::Fd closes what was opened.
int TENVCopyOpenAndCheckIsRegular(const char* szPath, int flags, mode_t mode, struct stat* pSt, TENVSTAT* pTenvSt)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != pSt || nullptr != pTenvSt, -1);
    qvx::Fd fd(open(szPath, flags | O_CLOEXEC, mode));
    if (!fd) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    mode_t fileMode = 0;
    if (pSt != nullptr) {
        // The check runs on the opened descriptor, so it tests the very file that was opened,
        // whatever stands at the path by then.
        if (fstat(fd.get(), pSt) != 0) {
            TLIBC_LOG_ERR("stat src: [%s] [(%d)%m]", szPath, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
        }
        fileMode = pSt->st_mode;
    }
    if (pTenvSt != nullptr) {
        memset(pTenvSt, 0, sizeof(*pTenvSt));
        if (TENVFStat(fd.get(), 0, pTenvSt) != 0) {
            TLIBC_LOG_ERR("stat src: [%s] [(%d)%m]", szPath, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
        }
        TENVSTAT_FIELDS f;
        qvx::kernel::StatDecode(pTenvSt, &f);
        // When both buffers are given, the mode from TENVFStat replaces the one fstat gave.
        fileMode = f.st_mode;
    }
    // Unlike the open and stat failures, this sets no error code.
    if (!S_ISREG(fileMode)) {
        return -1;
    }
    return fd.release();
}
