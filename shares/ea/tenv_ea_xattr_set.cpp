// Writing an extended attribute; the resource fork goes to the HFS+
// driver's "FILE/rsrc".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"

namespace {

int WriteFork(const std::string& fork, const void* pValue, size_t cbValue, int flags)
{
    struct stat st;
    if (stat(fork.c_str(), &st) != 0) {
        TLIBC_LOG_ERR("Fail to stat(%s). %m", fork.c_str());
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
    FILE* fp = fopen(fork.c_str(), "w+be");
    if (fp == nullptr) {
        TLIBC_LOG_ERR("Fail to open(%s). %m", fork.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    bool written = fwrite(pValue, 1, cbValue, fp) == cbValue;
    // A full disk may only show when the buffered bytes go out.
    if (fclose(fp) != 0) {
        written = false;
    }
    if (!written) {
        TLIBC_LOG_ERR("Fail to write(%s). %m", fork.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    sync();
    return 0;
}

}  // namespace

int TENVEAXattrSet(const char* szPath, const char* szName, const void* pValue, size_t cbValue, int flags)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    TLIBC_CHECK_ARG(nullptr != pValue, -1);
    TLIBC_CHECK_ARG(0 < cbValue, -1);
    if (strcmp(szName, TENV_EA_RESOURCE_FORK) != 0) {
        return setxattr(szPath, szName, pValue, cbValue, flags);
    }
    ea::ForkAccess access(szPath);
    if (!access.Open(true)) {
        return -1;
    }
    int ret = WriteFork(access.ForkPath(), pValue, cbValue, flags);
    if (!access.Close() && ret == 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return ret;
}
