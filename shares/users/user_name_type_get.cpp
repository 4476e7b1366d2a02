/*
 * Classifies a name: a backslash means domain, otherwise @ means LDAP, otherwise local; NULL gives
 * 0.
 */
#include <cstring>

#include "shares/user.h"

int TENVUserNameTypeGet(const char* szName)
{
    if (szName == nullptr) {
        return 0;
    }
    if (strchr(szName, '\\') != nullptr) {
        return TENV_USER_DOMAIN;
    }
    return strchr(szName, '@') != nullptr ? TENV_USER_LDAP : TENV_USER_LOCAL;
}
