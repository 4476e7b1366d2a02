#include <sys/ioctl.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/power.h"
#include "storage/bios.h"

namespace {

// The board keeps its times in UTC: seconds to add to local time.
long UtcOffset()
{
    tzset();
    time_t now = time(nullptr);
    struct tm tm {};
    long shift = 0;
    if (localtime_r(&now, &tm) != nullptr && tm.tm_isdst > 0) {
        tm.tm_isdst = 0;
        shift = static_cast<long>(mktime(&tm) - now);
    }
    return timezone - shift;
}

// Weekday bits of day j moved by a day shift s (0 the day before, 1 the same
// day, 2 the day after) are at index s + j.
constexpr unsigned char kDayBits[] = {64, 1, 2, 4, 8, 16, 32, 64, 1};

void ToUtc(const unsigned char* in, unsigned char* out)
{
    memcpy(out, in, 8);
    uint32_t count = 0;
    memcpy(&count, in, 4);
    if (count > TENV_BIOS_POWERON_MAX) {
        count = TENV_BIOS_POWERON_MAX;
    }
    long offset = UtcOffset();
    long hours = offset / 3600;
    long minutes = (offset % 3600) / 60;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = in + 8 + 3 * i;
        unsigned char* o = out + 8 + 3 * i;
        long hour = e[1];
        long m = e[0] + minutes;
        if (m < 0) {
            --hour;
        } else if (m > 59) {
            ++hour;
        }
        long d = hour + hours + 24;
        unsigned char mask = 0;
        for (int j = 0; j < 7; ++j) {
            if (e[2] & (1 << j)) {
                // A list of garbage days could push d past two days; such a
                // shift has no table entry.
                long idx = d / 24 + j;
                if (idx >= 0 && idx < static_cast<long>(sizeof kDayBits)) {
                    mask |= kDayBits[idx];
                }
            }
        }
        o[0] = static_cast<unsigned char>((m + 60) % 60);
        o[1] = static_cast<unsigned char>(d % 24);
        o[2] = mask;
    }
}

}  // namespace

int TENVAutoPowerOnHwSet(const unsigned char* pRecord)
{
    if (pRecord == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    qvx::Fd fd(TENVBiosOpen());
    if (!fd) {
        return -1;
    }
    uint32_t enabled = 0;
    memcpy(&enabled, pRecord + 4, 4);
    // The request's argument is writable in the kernel's view, so even an
    // unconverted record goes as a copy.
    unsigned char arg[TENV_BIOS_POWERON_RECORD_SIZE] = {};
    if (enabled != 0) {
        ToUtc(pRecord, arg);
    } else {
        memcpy(arg, pRecord, sizeof arg);
    }
    if (ioctl(fd.get(), TENV_BIOS_POWERON_SET, arg) < 0) {
        return -1;
    }
    (void)TENVUart2Write(enabled != 0 ? 0x5700 : 0x5701, 0, nullptr);
    return 0;
}
