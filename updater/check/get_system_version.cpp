#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "updater/check.h"

namespace {

// "<root>/<name>" into buf; false when it does not fit (a cut path would read
// another file).
bool JoinRoot(char* buf, size_t cb, const char* szRoot, const char* name)
{
    int n = snprintf(buf, cb, "%s/%s", szRoot, name);
    return n >= 0 && static_cast<size_t>(n) < cb;
}

}  // namespace

int UPDTGetSystemVersion(const char* szRoot, UPDT_SYS_VERSION* pVer, int* pErr)
{
    if (szRoot == nullptr || pVer == nullptr || pErr == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    memset(pVer, 0, sizeof(*pVer));

    char szPath[128];
    char szUnique[UPDT_UNIQUE_LEN] = {};
    if (!JoinRoot(szPath, sizeof(szPath), szRoot, "etc.defaults/tenvinfo.conf") ||
        TLIBCFileGetKeyValue(szPath, "unique", szUnique, sizeof(szUnique), 0) <= 0) {
        TLIBC_LOG_ERR("fail to read company in %s", szPath);
        *pErr = UPDT_ERR_SYS_MODEL;
        return -1;
    }

    char szMajor[5] = {};
    char szMinor[5] = {};
    char szPhase[17] = {};
    char szBuild[9] = {};
    const struct {
        const char* key;
        char* buf;
        int cb;
        const char* what;
    } keys[] = {
        {"majorversion", szMajor, sizeof(szMajor), "major version"},
        {"minorversion", szMinor, sizeof(szMinor), "minor version"},
        {"buildphase", szPhase, sizeof(szPhase), "buildphase"},
        {"buildnumber", szBuild, sizeof(szBuild), "buildnumber"},
    };
    bool joined = JoinRoot(szPath, sizeof(szPath), szRoot, "etc.defaults/VERSION");
    for (const auto& k : keys) {
        if (!joined || TLIBCFileGetKeyValue(szPath, k.key, k.buf, k.cb, 0) <= 0) {
            TLIBC_LOG_ERR("fail to read %s in %s", k.what, szPath);
            *pErr = UPDT_ERR_SYS_VERSION;
            return -1;
        }
    }

    pVer->major = static_cast<int>(strtol(szMajor, nullptr, 10));
    pVer->minor = static_cast<int>(strtol(szMinor, nullptr, 10));
    pVer->qvxversion = pVer->major * 100 + pVer->minor % 100;
    pVer->build = static_cast<int>(strtol(szBuild, nullptr, 10));
    pVer->buildphase = static_cast<int>(strtol(szPhase, nullptr, 10));
    memcpy(pVer->unique, szUnique, sizeof(pVer->unique));
    if (pVer->build == 0 || pVer->qvxversion <= 99) {
        TLIBC_LOG_ERR("bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, szBuild, szMajor, szMinor);
        *pErr = UPDT_ERR_SYS_VERSION;
        return -1;
    }
    return 0;
}
