/*
 * Runs the domain tool's ADS information query against each item ServerItems yields from the list,
 * trying the -w, -S and -I forms for each item, until one run succeeds; that run's output goes to
 * the ADS information file.
 */
#include <syslog.h>

#include <string>

#include "shares/win.h"
#include "wins_internal.h"

int WINIAdsInfoQuery(const char* szList)
{
    if (szList == nullptr || szList[0] == '\0') {
        syslog(LOG_ERR, "%s:%d Invalid parameter, empty IP list", __FILE_NAME__, __LINE__);
        return -1;
    }
    for (const std::string& item : qvx::shares::ServerItems(szList)) {
        for (const char* how : {"-w", "-S", "-I"}) {
            if (qvx::shares::RunTool({qvx::shares::kNetTool, "ads", "info", how, item}, qvx::shares::kAdsInfoFile)
                    .Ok()) {
                return 0;
            }
        }
    }
    return -1;
}
