/*
 * Asks the HA library's HANodeRoleGet, returning 0 when it is unavailable.
 */
#include "ha_internal.h"

int TENVHANodeRoleGet(void) { return qvx::ha::Call<int (*)(void)>("HANodeRoleGet", 0); }
