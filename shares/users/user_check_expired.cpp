#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "shares/user.h"

namespace {

constexpr size_t kMaxZoneText = 128;

// TZ from "/etc/TZ": its text up to the closing line feed.
bool SetZone()
{
    qvx::Fd fd(open("/etc/TZ", O_RDONLY | O_CLOEXEC));
    char buf[kMaxZoneText + 1] = {};
    if (!fd) {
        return false;
    }
    const size_t n = qvx::ReadFull(fd.get(), buf, kMaxZoneText);
    if (n == 0 || buf[n - 1] != '\n') {
        return false;
    }
    buf[n - 1] = '\0';
    return setenv("TZ", buf, 1) == 0;
}

}  // namespace

int TENVUserCheckExpired(int expireDay)
{
    if (expireDay < 0) {
        return 0;
    }
    if (!SetZone()) {
        TLIBC_LOG_ERR("Failed to set environment variable: TZ");
    }
    tzset();
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The end of the expiry day in local time: UTC midnight after it, moved
    // by the zone's offset west of UTC, an hour less while summer time runs.
    long long end = (static_cast<long long>(expireDay) + 1) * 86400 + timezone;
    if (daylight != 0 && local.tm_isdst > 0) {
        end -= 3600;
    }
    return static_cast<long long>(now) >= end ? 1 : 0;
}
