#include <strings.h>

#include "core/err.h"
#include "core/info.h"
#include "shares/share.h"
#include "shares/share_set.h"

int TENVShareRecycleStatusSet(const char* szName, int bOn)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    // The users' home folders share one switch, kept in the settings.
    if (strcasecmp(szName, "home") == 0) {
        return TLIBCINFOSetKeyValue("enable_homeshare_recyclebin", bOn == 1 ? "yes" : "no");
    }
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(szName, &share) != 0) {
        TENVShareFree(share);
        return -1;
    }
    if (bOn == 1) {
        share->flags |= TENV_SHARE_FLAG_RECYCLE;
    } else {
        share->flags &= ~static_cast<unsigned>(TENV_SHARE_FLAG_RECYCLE);
    }
    const int rc = TENVShareSet(szName, share, nullptr);
    TENVShareFree(share);
    return rc == 0 ? 0 : -1;
}
