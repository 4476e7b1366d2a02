/*
 * Gets the domain SID. It takes the domain name from WINIQuery1, runs the wbinfo tool with -D and
 * keeps the text after the colon on the first output line starting with "SID". It returns 1 with
 * the SID copied out, 0 when WINIQuery1 reports no domain or no Samba, and -1 on errors.
 */
#include <syslog.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "shares/err.h"
#include "shares/win.h"
#include "wins_internal.h"

int TENVWinDomSidGet(char* szSID, int cbSID)
{
    TLIBC_CHECK_ARG(((void*)0) != szSID, -1);
    TLIBC_CHECK_ARG(0 < cbSID, -1);
    char name[256];
    int bDomain = 0;
    int bSamba = 0;
    if (WINIQuery1(name, sizeof(name), &bDomain, &bSamba) != 0) {
        return -1;
    }
    // Not being in a domain is a result, not an error; callers such as AdminGroups check for
    // exactly 1.
    if (bDomain == 0 || bSamba == 0) {
        return 0;
    }
    std::string sid;
    bool found = false;
    qvx::RunOptions opt;
    opt.onLine = [&](std::string_view line) {
        if (found || line.substr(0, 3) != "SID") {
            return;
        }
        found = true;
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        size_t colon = line.find(':');
        // colon+2 skips the colon and the blank after it: "SID: S-1-5-21-1-2-3" yields
        // "S-1-5-21-1-2-3".
        if (colon != std::string_view::npos && colon + 2 <= line.size()) {
            sid = line.substr(colon + 2);
        }
    };
    qvx::RunResult r = qvx::Run(qvx::Program({qvx::shares::kWbinfoTool, "-D", name}), opt);
    if (r.start != qvx::RunResult::Start::kRan) {
        syslog(LOG_ERR, "%s:%d Execute %s failed!", __FILE_NAME__, __LINE__, qvx::shares::kWbinfoTool);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    if (!found) {
        return TLIBC_ERR_SET(TENV_ERR_NO_DOMAIN_SID), -1;
    }
    // The terminator needs a byte too: a 14-character SID needs cbSID of at least 15.
    if (sid.size() >= static_cast<size_t>(cbSID)) {
        return TLIBC_ERR_SET(TLIBC_ERR_DISK_FULL), -1;
    }
    memcpy(szSID, sid.c_str(), sid.size() + 1);
    return 1;
}
