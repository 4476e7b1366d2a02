/*
 * Adds the domain or LDAP group list to the name table only while domain security is on or LDAP is
 * bound; otherwise each returns 0.
 */
#include "users_internal.h"

int GroupDBDomainBuild(TLIBBDB* pName)
{
    if (!qvx::shares::DomainSecurityOn()) {
        return 0;
    }
    return qvx::shares::ListBuild(pName, TENV_DOMAIN_GROUP_LIST, ":x:-1:", 256, "domain group build nothing");
}

int GroupDBLDAPBuild(TLIBBDB* pName)
{
    if (!qvx::shares::LdapBound()) {
        return 0;
    }
    return qvx::shares::ListBuild(pName, TENV_LDAP_GROUP_LIST, ":x:-1:", 256, "ldap group build nothing");
}
