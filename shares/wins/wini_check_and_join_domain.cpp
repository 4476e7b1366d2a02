/*
 * Writes a temporary share configuration for the domain tool, runs the tool's join with it and
 * removes the file whatever the outcome. WriteSmbAds checks the values and builds a single
 * [global] section; Join runs the ADS or RPC join with the user and the password handed to
 * RunTool. A failure is recorded in the progress state, and a refused value also sets the
 * bad-parameter error.
 */
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

// The share configuration the domain tool joins with; false when a value
// would add lines of its own or a workgroup it cannot be (*refused), or the
// file cannot be written.
bool WriteSmbAds(const TENV_WIN_JOIN* pJoin, int bADS, int bSign, bool* refused)
{
    if (!qvx::shares::WorkgroupNameOk(pJoin->szWorkgroup) || qvx::HasControl(pJoin->szRealm) ||
        qvx::HasControl(pJoin->szDCName)) {
        syslog(LOG_ERR, "%s:%d bad workgroup, or control character in realm or controller", __FILE_NAME__, __LINE__);
        *refused = true;
        return false;
    }
    std::string text = "[global]\n";
    text += bADS ? "security=ads\n" : "security=domain\n";
    text += std::string("workgroup=") + pJoin->szWorkgroup + "\n";
    // Signing is only written for an ADS join with bSign 1; for example workgroup CORP, realm
    // CORP.LOCAL and signing give "[global]", "security=ads", "workgroup=CORP", "client ldap sasl
    // wrapping=sign", "realm=CORP.LOCAL".
    if (bADS && bSign == 1) {
        text += "client ldap sasl wrapping=sign\n";
    }
    // The NT4-style join always writes "realm=*", whatever szRealm holds.
    text += bADS ? std::string("realm=") + pJoin->szRealm + "\n" : std::string("realm=*\n");
    if (pJoin->szDCName[0] != '\0') {
        text += std::string("password server=") + pJoin->szDCName + "\n";
    }
    // "e" opens the file close-on-exec, so tools run later do not inherit it; "w" truncates any
    // earlier content.
    qvx::File fp(fopen(qvx::shares::kSmbAdsFile, "we"));
    if (!fp || fchmod(fileno(fp.get()), 0644) != 0) {  // whatever the umask
        syslog(LOG_ERR, "%s:%d can't open smb.ads", __FILE_NAME__, __LINE__);
        return false;
    }
    // A failing close counts as a failed write, not only a short fwrite.
    if (fwrite(text.data(), 1, text.size(), fp.get()) != text.size() || fp.close() != 0) {
        syslog(LOG_ERR, "%s:%d write smb.ads fail", __FILE_NAME__, __LINE__);
        return false;
    }
    return true;
}

bool Join(const TENV_WIN_JOIN* pJoin, int bADS)
{
    using qvx::shares::RunTool;
    std::vector<std::string> argv = {qvx::shares::kNetTool,   bADS ? "ads" : "rpc", "join", "-U", pJoin->szUser, "-s",
                                     qvx::shares::kSmbAdsFile};
    if (RunTool(argv, qvx::shares::kLastJoinInfoFile, pJoin->szPassword, true).Ok()) {
        return true;
    }
    // The second try, naming the controller with -S, is only made for ADS with a controller name.
    if (!bADS || pJoin->szDCName[0] == '\0') {
        return false;
    }
    argv.insert(argv.end(), {"-S", pJoin->szDCName});
    return RunTool(argv, qvx::shares::kLastJoinInfoFile, pJoin->szPassword, true).Ok();
}

}  // namespace

int WINICheckAndJoinDomain(TENV_WIN_JOIN* pJoin, int bADS, int bSign)
{
    TLIBC_CHECK_ARG(pJoin != nullptr && pJoin->szUser != nullptr && pJoin->szPassword != nullptr, -1);
    int rc = -1;
    bool refused = false;
    if (!WriteSmbAds(pJoin, bADS, bSign, &refused)) {
        TENVWinStateSet("WINICheckAndJoinDomain", "Error System.");
        if (refused) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);  // after the progress file's own reads
        }
    } else if (Join(pJoin, bADS)) {
        syslog(LOG_INFO, "%s:%d joined domain %s", __FILE_NAME__, __LINE__, bSign == 1 ? "with signing" : "");
        rc = 0;
    } else {
        TENVWinStateSet("WINICheckAndJoinDomain", "join domain fail");
    }
    // Removed on every path, also when writing failed partway or the join failed.
    unlink(qvx::shares::kSmbAdsFile);
    return rc;
}
