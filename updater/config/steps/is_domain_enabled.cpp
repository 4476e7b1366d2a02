/*
 * Reports the domain flag from WINIQuery1; a failed query counts as not enabled.
 */
#include "shares/win.h"
#include "step_log.h"
#include "updater/config.h"

int IsDomainEnabled(void)
{
    char name[256] = "";
    int domain = 0;
    if (WINIQuery1(name, sizeof(name), &domain, nullptr) < 0) {
        STEP_LOG_ERR_STATE("Failed to WINIQuery1.");
        return 0;
    }
    return domain;
}
