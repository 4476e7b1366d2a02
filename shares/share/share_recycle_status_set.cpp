#include <strings.h>

#include "core/err.h"
#include "core/info.h"
#include "shares/share.h"
#include "shares_internal.h"

int TENVShareRecycleStatusSet(const char* szName, int bOn)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    // The users' home folders share one switch, kept in the settings.
    if (strcasecmp(szName, "home") == 0) {
        return TLIBCINFOSetKeyValue("enable_homeshare_recyclebin", bOn == 1 ? "yes" : "no");
    }
    // Only the flag changes: the rest of the record is the one stored when
    // the lock is taken, whatever another writer changed before.
    const int rc = qvx::shares::ShareSetChange(szName, [bOn](TENV_SHARE* share) {
        if (bOn == 1) {
            share->flags |= TENV_SHARE_FLAG_RECYCLE;
        } else {
            share->flags &= ~static_cast<unsigned>(TENV_SHARE_FLAG_RECYCLE);
        }
    });
    return rc == 0 ? 0 : -1;
}
