// The share's file-index database and queue: metadata streams of the share
// folder itself, so they live in the volume's "@eaDir" under the share's name.
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

int StreamPathGet(const char* szName, const char* szStream, char* szBuf, int cbBuf)
{
    qvx::Malloced<TENV_SHARE> share;
    TENV_SHARE* s = nullptr;
    const int rc = TENVShareGet(szName, &s);
    share.reset(s);
    if (rc != 0 || EAPath(0, share->szPath, szStream, szBuf, static_cast<size_t>(cbBuf)) != 0) {
        return -1;
    }
    return static_cast<int>(strlen(szBuf));
}

}  // namespace

int TENVShareFindexDBPathGet(const char* szName, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return StreamPathGet(szName, TENV_FINDEX_DB, szBuf, cbBuf);
}

int TENVShareFindexQueuePathGet(const char* szName, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return StreamPathGet(szName, TENV_FINDEX_QUEUE, szBuf, cbBuf);
}
