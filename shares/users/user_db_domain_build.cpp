#include "users_internal.h"

// Domain and LDAP users come from the name service; the cache only knows
// their names, so that lookups and user lists can find them.
int UserDBDomainBuild(TLIBBDB* pName)
{
    if (!qvx::shares::DomainSecurityOn()) {
        return 0;
    }
    return qvx::shares::ListBuild(pName, TENV_DOMAIN_USER_LIST, ":x:-1:-1:::", 984, "domain user build nothing");
}

int UserDBLDAPBuild(TLIBBDB* pName)
{
    if (!qvx::shares::LdapBound()) {
        return 0;
    }
    return qvx::shares::ListBuild(pName, TENV_LDAP_USER_LIST, ":x:-1:-1:::", 984, "LDAP user build nothing");
}
