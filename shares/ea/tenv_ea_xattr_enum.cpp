// Listing a file's extended attribute names.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/xattr.h>

#include "core/err.h"
#include "shares/ea.h"

int TENVEAXattrEnum(const char* szPath, TLIBSZLIST** ppList)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    TLIBC_CHECK_ARG(((void *)0) != ppList, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != *ppList, -1);
    // The size and the names come from the same (not following) call, and
    // the list is asked again when it grew in between: asking one call for
    // the size and the other for the names could size the buffer for a
    // link's target and fill it with the link's own names.
    std::string names;
    ssize_t n;
    for (;;) {
        n = llistxattr(szPath, nullptr, 0);
        if (n < 1) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        names.resize(static_cast<size_t>(n));
        n = llistxattr(szPath, names.data(), names.size());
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
