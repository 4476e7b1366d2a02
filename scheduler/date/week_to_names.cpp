/*
 * Turns a week mask into the comma-separated names of its selected entries; any character but '0'
 * selects. For example, "0100000" with a Sun-to-Sat table gives "Mon". The result is a static
 * buffer that each call overwrites, and a mask shorter than count gives nullptr.
 */
#include <cstring>

#include "scheduler/date.h"

namespace {
constexpr size_t kNamesBuf = 4096;
}

char* TENVSchedWeekToNames(const char* szWeek, const char* const* table, int count)
{
    static char names[kNamesBuf];
    if (szWeek == nullptr || table == nullptr || count < 0 || strnlen(szWeek, count) < static_cast<size_t>(count)) {
        return nullptr;
    }
    memset(names, 0, sizeof names);
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        if (szWeek[i] == '0') {
            continue;
        }
        const char* name = table[i] != nullptr ? table[i] : "";
        const size_t need = (used > 0 ? 1 : 0) + strlen(name);
        // Names that do not fit give no list rather than a cut one.
        if (need >= kNamesBuf - used) {
            return nullptr;
        }
        if (used > 0) {
            names[used++] = ',';
        }
        memcpy(names + used, name, strlen(name));
        used += strlen(name);
    }
    return names;
}
