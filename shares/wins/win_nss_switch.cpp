/*
 * Passes winbind and ldap, with bOn, to the shared NssSwitch helper.
 */
#include "shares/ldap.h"
#include "shares/win.h"
#include "shares_internal.h"

int TENVWinNssSwitch(int bOn) { return qvx::shares::NssSwitch("winbind", "ldap", bOn); }
