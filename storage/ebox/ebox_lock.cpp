#include "core/err.h"
#include "ebox_internal.h"

namespace qvx::ebox {

int Lock(EBOX_HANDLE* h, bool bSetCode)
{
    if (h->Wait == nullptr || !h->Wait(h)) {
        TLIBC_LOG_ERR("Wait fail");
        if (bSetCode) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        }
        return 0;
    }
    return 1;
}

void Unlock(EBOX_HANDLE* h, bool bSetCode)
{
    if (h->Signal == nullptr || !h->Signal(h)) {
        TLIBC_LOG_ERR("Signal fail");
        if (bSetCode) {
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        }
    }
}

}  // namespace qvx::ebox
