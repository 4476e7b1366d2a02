// Reading an extended attribute, by path or from a file held open; the
// resource fork comes from the HFS+ driver's "FILE/rsrc".
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "shares/err.h"

namespace {

ssize_t ReadFork(ea::ForkAccess& access, void* szValue, size_t cbValue)
{
    const qvx::Fd fork = access.Fork(O_RDONLY);
    if (!fork) {
        return -1;
    }
    struct stat st;
    if (fstat(fork.get(), &st) != 0) {
        TLIBC_LOG_ERR("Fail to stat(%s). %m", access.ForkPath().c_str());
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return -1;
    }
    size_t size = static_cast<size_t>(st.st_size);
    if (size == 0) {
        errno = ENODATA;
        TLIBC_ERR_SET(TLIBC_ERR_NOENT);
        return -1;
    }
    if (cbValue == 0) {
        return static_cast<ssize_t>(size);
    }
    if (cbValue < size) {
        errno = ERANGE;
        TLIBC_ERR_SET(TENV_ERR_EA_RANGE);
        return -1;
    }
    if (!ea::ReadAt(fork.get(), szValue, size, 0)) {
        TLIBC_LOG_ERR("Fail to read(%s). %m", access.ForkPath().c_str());
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    return static_cast<ssize_t>(size);
}

ssize_t GetFork(ea::ForkAccess& access, void* szValue, size_t cbValue)
{
    if (!access.Open(false)) {
        return -1;
    }
    ssize_t ret = ReadFork(access, szValue, cbValue);
    if (!access.Close() && ret >= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return ret;
}

}  // namespace

ssize_t TENVEAXattrGet(const char* szPath, const char* szName, void* szValue, size_t cbValue)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    TLIBC_CHECK_ARG(nullptr != szValue || 0 == cbValue, -1);
    // Never through a link at the name: anyone who writes to the share can
    // put one there, to a file of root's.
    if (strcmp(szName, TENV_EA_RESOURCE_FORK) != 0) {
        return lgetxattr(szPath, szName, szValue, cbValue);
    }
    ea::ForkAccess access(szPath);
    return GetFork(access, szValue, cbValue);
}

namespace ea {

ssize_t XattrGetAt(int fd, const char* szPath, const char* szName, void* szValue, size_t cbValue)
{
    if (strcmp(szName, TENV_EA_RESOURCE_FORK) != 0) {
        return fgetxattr(fd, szName, szValue, cbValue);
    }
    ForkAccess access(fd, szPath);
    return GetFork(access, szValue, cbValue);
}

}  // namespace ea
