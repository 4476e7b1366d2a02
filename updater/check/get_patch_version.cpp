/*
 * Reads the package's VERSION file in szDir into pVer. It fails with a code in pErr when the file,
 * a key or the derived numbers are unusable.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "updater/check.h"

int UPDTGetPatchVersion(const char* szDir, UPDT_PATCH_VERSION* pVer, int* pErr)
{
    if (szDir == nullptr || pVer == nullptr || pErr == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    // Zeroed first and filled only after every key has been read, so any failure before the final
    // check leaves pVer all zero.
    memset(pVer, 0, sizeof(*pVer));

    char szPath[512];
    int n = snprintf(szPath, sizeof(szPath), "%s/%s", szDir, "VERSION");
    struct stat st {};
    // The file must be a non-empty regular file readable by its owner; a path cut short by the
    // buffer fails as well.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(szPath) || stat(szPath, &st) != 0 || st.st_size <= 0 ||
        !S_ISREG(st.st_mode) || (st.st_mode & S_IRUSR) == 0) {
        TLIBC_LOG_ERR("the file [%s]", szPath);
        *pErr = UPDT_ERR_PATCH_VERSION;
        return -1;
    }

    char szUnique[UPDT_UNIQUE_LEN] = {};
    // A missing unique key gets its own code, UPDT_ERR_PATCH_MODEL, apart from the version keys
    // below.
    if (TLIBCFileGetKeyValue(szPath, "unique", szUnique, sizeof(szUnique), 0) <= 0) {
        *pErr = UPDT_ERR_PATCH_MODEL;
        return -1;
    }

    char szMajor[5] = {};
    char szMinor[5] = {};
    char szPhase[17] = {};
    char szBuild[9] = {};
    char szExtract[128] = {};
    char szPackage[128] = {};
    char szIndexdb[128] = {};
    const struct {
        const char* key;
        char* buf;
        int cb;
        const char* failure;
    } keys[] = {
        {"majorversion", szMajor, sizeof(szMajor), "Fail to read new major version"},
        {"minorversion", szMinor, sizeof(szMinor), "Fail to read new minor version"},
        {"buildphase", szPhase, sizeof(szPhase), "Fail to read new build phase"},
        {"buildnumber", szBuild, sizeof(szBuild), "Fail to read new build number"},
        {"extractsize", szExtract, sizeof(szExtract), "Fail to get patch size"},
        {"packageextractsize", szPackage, sizeof(szPackage), "Fail to get package size"},
        {"indexdbextractsize", szIndexdb, sizeof(szIndexdb), "Fail to get indexdb size"},
    };
    // Every key is required; the first missing one stops the read with UPDT_ERR_PATCH_VERSION.
    for (const auto& k : keys) {
        if (TLIBCFileGetKeyValue(szPath, k.key, k.buf, k.cb, 0) <= 0) {
            TLIBC_LOG_ERR("%s", k.failure);
            *pErr = UPDT_ERR_PATCH_VERSION;
            return -1;
        }
    }

    memcpy(pVer->unique, szUnique, sizeof(pVer->unique));
    pVer->major = static_cast<int>(strtol(szMajor, nullptr, 10));
    pVer->minor = static_cast<int>(strtol(szMinor, nullptr, 10));
    pVer->buildphase = static_cast<int>(strtol(szPhase, nullptr, 10));
    pVer->build = static_cast<int>(strtol(szBuild, nullptr, 10));
    // Keeps two digits of the minor: major 4 with minor 3 gives 403, and with minor 112 gives 412.
    pVer->qvxversion = pVer->major * 100 + pVer->minor % 100;
    pVer->extractsize = strtoll(szExtract, nullptr, 10);
    pVer->packageextractsize = strtoll(szPackage, nullptr, 10);
    pVer->indexdbextractsize = strtoll(szIndexdb, nullptr, 10);
    // Text that strtol cannot read gives 0, so a non-numeric build fails here, as does a major of
    // 0 (qvxversion at most 99).
    if (pVer->build == 0 || pVer->qvxversion <= 99) {
        TLIBC_LOG_ERR("bad buildnumber or version of patch in [%s]: %s, %s, %s", szPath, szBuild, szMajor, szMinor);
        *pErr = UPDT_ERR_PATCH_VERSION;
        return -1;
    }
    return 0;
}
