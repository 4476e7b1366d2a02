// Reading every attribute of a file held open for a copy: the names the file
// system lists, with the resource fork added when the file has one (the HFS+
// driver keeps the fork apart and does not list it), and each value in full.
#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "ea_internal.h"

namespace ea {

bool XattrNames(int fd, const char* szPath, qvx::SzList* names)
{
    // Without listed attributes the file may still have a fork.
    const bool listed = XattrEnumAt(fd, names->addr()) == 0;
    for (int i = 0; listed && i < names->get()->nItem; i++) {
        if (strcmp(TLIBCSzListGet(names->get(), i), TENV_EA_RESOURCE_FORK) == 0) {
            return true;
        }
    }
    if (XattrGetAt(fd, szPath, TENV_EA_RESOURCE_FORK, nullptr, 0) > 0) {
        return TLIBCSzListPush(names->addr(), TENV_EA_RESOURCE_FORK) >= 0;
    }
    if (!listed) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
    }
    return listed;
}

bool XattrValue(int fd, const char* szPath, const char* szName, std::string* value)
{
    value->resize(1024);
    ssize_t n = XattrGetAt(fd, szPath, szName, value->data(), value->size());
    if (n < 0 && errno == ERANGE) {
        n = XattrGetAt(fd, szPath, szName, nullptr, 0);
        if (n < 0) {
            TLIBC_LOG_ERR("[0x%04X %s:%d]Fail to get EA(%s). %m", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine(),
                          szName);
            return false;
        }
        value->resize(static_cast<size_t>(n));
        n = XattrGetAt(fd, szPath, szName, value->data(), value->size());
    }
    if (n < 0) {
        TLIBC_LOG_ERR("[0x%04X %s:%d]Fail to get EA(%s, %s). %m", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine(),
                      szPath, szName);
        return false;
    }
    value->resize(static_cast<size_t>(n));
    return true;
}

}  // namespace ea
