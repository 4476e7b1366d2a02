/*
 * Reads the copy type's destination-folder key from the settings file, returning the reader's
 * result; -1 for an unknown type.
 */
#include "core/conf.h"
#include "core/err.h"
#include "usbcopy_internal.h"

int USBCopyReadDestFolder(int type, char* szBuf, int cbBuf)
{
    const qvx::usbcopy::TypeKeys* keys = qvx::usbcopy::KeysOf(type);
    if (keys == nullptr) {
        TLIBC_LOG_ERR("Bad parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return TLIBCFileGetKeyValue(TLIBC_INFO_FILE, keys->folder, szBuf, cbBuf, 0);
}
