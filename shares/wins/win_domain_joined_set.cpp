/*
 * Records domainjoined as yes or no. A join also adds the domain administrator groups; 0 is
 * returned only when every step succeeds.
 */
#include "core/info.h"
#include "shares/win.h"

int TENVWinDomainJoinedSet(int bJoin)
{
    if (bJoin == 0) {
        return TLIBCINFOSetKeyValue("domainjoined", "no") == 0 ? 0 : -1;
    }
    if (TLIBCINFOSetKeyValue("domainjoined", "yes") != 0) {
        return -1;
    }
    return TENVGroupAddDomainAdminGrp() == 0 ? 0 : -1;
}
