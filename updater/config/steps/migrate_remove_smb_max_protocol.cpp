#include "updater/config.h"

int MigrateRemoveSmbMaxProtocol(void)
{
    // Both files are handled even when the first fails.
    int defaults = RemoveSmbMaxProtocol("/usr/tenv/etc.defaults/smb.conf");
    int live = RemoveSmbMaxProtocol("/usr/tenv/etc/smb.conf");
    return defaults < 0 || live < 0 ? -1 : 0;
}
