/*
 * Tells whether the default USB-copy share exists: 1 with its name in szBuf, 0 when there is no
 * such share, -1 on bad arguments or any other lookup failure.
 */
#include <cstring>

#include "core/err.h"
#include "usbcopy_internal.h"

int CheckUsbDefaultFolderExist(int type, char* szBuf, int cbBuf)
{
    if (qvx::usbcopy::KeysOf(type) == nullptr || szBuf == nullptr || cbBuf < 1) {
        TLIBC_LOG_ERR("Bad parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(SZK_USBCOPY_FOLDER_DEFAULT, &share) != 0) {
        TENVShareFree(share);
        if (TLIBCErrGet() == TENV_ERR_NO_SHARE) {
            return 0;
        }
        TLIBC_LOG_ERR("Bad parameter");
        return -1;
    }
    // The share's own spelling of its name.
    const size_t cb = strlen(share->szName) + 1;
    // A name that does not fit with its terminator leaves szBuf untouched; 1 is still returned.
    if (cb <= static_cast<size_t>(cbBuf)) {
        memcpy(szBuf, share->szName, cb);
    }
    TENVShareFree(share);
    return 1;
}
