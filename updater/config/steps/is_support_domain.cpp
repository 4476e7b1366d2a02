/*
 * Gives 1 only when the model's defaults set supportdomain to yes.
 */
#include "core/conf.h"
#include "updater/config.h"

int IsSupportDomain(void) { return TLIBCFileCheckKeyValue(TLIBC_INFO_DEFAULTS_FILE, "supportdomain", "yes", 0) == 1; }
