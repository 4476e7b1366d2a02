// Listing a file's extended attribute names, by path or of a file held
// open.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/xattr.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

namespace {

// The names list gives (asked for the size with no buffer), pushed into the
// list; 0 or -1.
int Enum(const std::function<ssize_t(char*, size_t)>& list, TLIBSZLIST** ppList)
{
    // The size and the names come from the same call, and the list is asked
    // again when it grew in between.
    std::string names;
    ssize_t n;
    for (;;) {
        n = list(nullptr, 0);
        if (n < 1) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        names.resize(static_cast<size_t>(n));
        n = list(names.data(), names.size());
        if (n >= 0 || errno != ERANGE) {
            break;
        }
    }
    if (n < 1) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    for (size_t pos = 0; pos < static_cast<size_t>(n);) {
        const char* name = names.data() + pos;
        size_t len = strnlen(name, static_cast<size_t>(n) - pos);
        // The string ends in a NUL of its own past the last name.
        if (len > 0 && TLIBCSzListPush(ppList, name) < 0) {
            return -1;
        }
        pos += len + 1;
    }
    return 0;
}

}  // namespace

int TENVEAXattrEnum(const char* szPath, TLIBSZLIST** ppList)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    TLIBC_CHECK_ARG(((void *)0) != ppList, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != *ppList, -1);
    // Never the names of what a link at the name leads to.
    return Enum([szPath](char* buf, size_t size) { return llistxattr(szPath, buf, size); }, ppList);
}

namespace ea {

int XattrEnumAt(int fd, TLIBSZLIST** ppList)
{
    return Enum([fd](char* buf, size_t size) { return flistxattr(fd, buf, size); }, ppList);
}

}  // namespace ea
