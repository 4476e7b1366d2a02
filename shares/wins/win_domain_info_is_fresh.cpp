#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "core/err.h"
#include "shares/win.h"

int TENVWinDomainInfoIsFresh(const char* szServerKey, const char* szTimeKey, char* szDC, int cbDC)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szServerKey, -1);
    TLIBC_CHECK_ARG(((void *)0) != szTimeKey, -1);
    TLIBC_CHECK_ARG(((void *)0) != szDC, -1);
    TLIBC_CHECK_ARG(0 < cbDC, -1);
    // clang-format on
    int rc = TENVWinDomainInfoGet(szServerKey, szDC, cbDC);
    if (rc <= 0) {
        return rc;
    }
    char stamp[1024] = {};
    rc = TENVWinDomainInfoGet(szTimeKey, stamp, sizeof(stamp));
    if (rc < 0) {
        return -1;
    }
    // A controller recorded without a time is taken as just written.
    if (rc == 0) {
        return 1;
    }
    long long written = strtoll(stamp, nullptr, 10);
    return static_cast<long long>(time(nullptr)) - written < 31 ? 1 : 0;
}
