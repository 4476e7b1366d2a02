// Writing an extended attribute, by path or on a file held open; the
// resource fork goes to the HFS+ driver's "FILE/rsrc".
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"

namespace {

int WriteFork(ea::ForkAccess& access, const void* pValue, size_t cbValue, int flags)
{
    // Opened without cutting it: nothing changes before the checks passed.
    const qvx::Fd fork = access.Fork(O_RDWR);
    if (!fork) {
        return -1;
    }
    struct stat st;
    if (fstat(fork.get(), &st) != 0) {
        TLIBC_LOG_ERR("Fail to stat(%s). %m", access.ForkPath().c_str());
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return -1;
    }
    if ((flags & TENV_EA_XATTR_REPLACE) && st.st_size == 0) {
        errno = ENODATA;
        return -1;
    }
    if ((flags & TENV_EA_XATTR_CREATE) && st.st_size != 0) {
        errno = EEXIST;
        return -1;
    }
    if (ftruncate(fork.get(), 0) != 0 || !ea::WriteAt(fork.get(), pValue, cbValue, 0)) {
        TLIBC_LOG_ERR("Fail to write(%s). %m", access.ForkPath().c_str());
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    sync();
    return 0;
}

int SetFork(ea::ForkAccess& access, const void* pValue, size_t cbValue, int flags)
{
    if (!access.Open(true)) {
        return -1;
    }
    int ret = WriteFork(access, pValue, cbValue, flags);
    if (!access.Close() && ret == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return ret;
}

}  // namespace

int TENVEAXattrSet(const char* szPath, const char* szName, const void* pValue, size_t cbValue, int flags)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    TLIBC_CHECK_ARG(nullptr != pValue, -1);
    TLIBC_CHECK_ARG(0 < cbValue, -1);
    // Never through a link at the name: anyone who writes to the share can
    // put one there, to a file of root's.
    if (strcmp(szName, TENV_EA_RESOURCE_FORK) != 0) {
        return lsetxattr(szPath, szName, pValue, cbValue, flags);
    }
    ea::ForkAccess access(szPath);
    return SetFork(access, pValue, cbValue, flags);
}

namespace ea {

int XattrSetAt(int fd, const char* szPath, const char* szName, const void* pValue, size_t cbValue, int flags)
{
    if (strcmp(szName, TENV_EA_RESOURCE_FORK) != 0) {
        return fsetxattr(fd, szName, pValue, cbValue, flags);
    }
    ForkAccess access(fd, szPath);
    return SetFork(access, pValue, cbValue, flags);
}

}  // namespace ea
