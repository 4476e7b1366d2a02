/*
 * Returns 1 when the volume holding a path is mounted and writable, or is mounted from a USB or
 * SATA disk. Otherwise it returns 0 with the reason set as the error; a failed lookup counts as
 * not mounted.
 */
#include <syslog.h>

#include "core/err.h"
#include "shares/share_set.h"
#include "storage/volume.h"

int SHAREIVolumeWritable(const char* szPath)
{
    TENVVOLINFOLIST info{};
    if (TENVMountVolInfoGet(szPath, &info) != 0) {
        TLIBC_LOG_ERR("TENVMountVolInfoGet() failed[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return TLIBC_ERR_SET(TENV_ERR_VOL_NOT_MOUNTED), 0;
    }
    if (info.mounted == 0) {
        return TLIBC_ERR_SET(TENV_ERR_VOL_NOT_MOUNTED), 0;
    }
    // An external disk mounted read-only still takes its shares' settings.
    if (info.writable == 0 && info.volType != VOL_TYPE_USB && info.volType != VOL_TYPE_SATA) {
        return TLIBC_ERR_SET(TLIBC_ERR_ROFS), 0;
    }
    return 1;
}
