#include "core/conf.h"
#include "core/err.h"
#include "shares/ldap.h"
#include "shares/win.h"
#include "updater/config.h"

int UpdateNsswitchConf(void)
{
    // LDAP first: an appliance bound to both gets the LDAP switch, which
    // keeps the domain's source after LDAP's.
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "ldapbinded", "yes", 0) == 1) {
        if (TENVLdapNssSwitch(1) != 0) {
            TLIBC_LOG_ERR("Failed to set ldap to [%s]", TENV_NSSWITCH_CONF);
            return -1;
        }
        return 0;
    }
    if (TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "domainjoined", "yes", 0) == 1 && TENVWinNssSwitch(1) != 0) {
        TLIBC_LOG_ERR("Failed to set winbind to [%s]", TENV_NSSWITCH_CONF);
        return -1;
    }
    return 0;
}
