#include <sys/statfs.h>

#include "core/err.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

// The daemon needs room for its database before indexing starts: 10 MiB.
constexpr unsigned long long kNeeded = 10ULL * 1024 * 1024;

}  // namespace

int TENVIndexFindexIsSpaceEnough(const char* szSharePath)
{
    TLIBC_CHECK_ARG(nullptr != szSharePath, -1);
    // The database lies in the volume's "@eaDir": the volume counts.
    char vol[4096];
    if (TENVShareVolPathGet(szSharePath, vol, sizeof(vol)) != 0) {
        TLIBC_ERR_SET(TENV_ERR_VOL_NOT_MOUNTED);
        return -1;
    }
    struct statfs st;
    if (statfs(vol, &st) != 0) {
        TLIBC_LOG_ERR("statfs(%s) fail %m", vol);
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return -1;
    }
    const auto avail = static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_bsize);
    return avail >= kNeeded ? 1 : 0;
}
