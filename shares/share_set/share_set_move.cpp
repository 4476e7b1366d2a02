#include <syslog.h>

#include "core/err.h"
#include "share_set_internal.h"

namespace qvx::shares {

int ShareSetMoveCopy(ShareSetCall& call)
{
    TLIBC_LOG_ERR("Cannot move share %s to another volume", call.szOldName);
    return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
}

int ShareSetMoveFinish(ShareSetCall&, bool) { return 0; }

}  // namespace qvx::shares
