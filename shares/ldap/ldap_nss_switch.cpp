/*
 * Switches ldap in the NSS lines, winbind added back after it when on.
 */
#include "shares/ldap.h"
#include "shares_internal.h"

int TENVLdapNssSwitch(int bOn) { return qvx::shares::NssSwitch("ldap", "winbind", bOn); }
