/*
 * Checks the link the way TENVServicePPPoERestart with sync 1 does.
 */
#include "services/ddns.h"

int TENVServicePPPoEConnCheck(void) { return TENVServicePPPoERestart(1); }
