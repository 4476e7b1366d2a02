/*
 * Reports Wake-on-LAN as on for an interface when support_wol is yes and the info file has that
 * interface's options value, other than 'd'.
 */
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "services/network.h"

int TENVNetWolIsEnabled(const char* szIfName)
{
    if (szIfName == nullptr || szIfName[0] == '\0') {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    if (TLIBCConfKeyIsYes("support_wol") != 1) {
        return 0;
    }
    // For "eth0" the key read is "eth0_wol_options".
    std::string key = std::string(szIfName) + "_wol_options";
    char value[32];
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, key.c_str(), value, sizeof(value), 0) <= 0) {
        return 0;
    }
    return strcmp(value, "d") == 0 ? 0 : 1;
}
