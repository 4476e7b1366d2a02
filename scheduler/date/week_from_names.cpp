/*
 * Turns a comma-separated list of names into a week mask of '0' and '1', one character per table
 * entry, set to '1' when that entry is among the pieces. The result is a static buffer that each
 * call overwrites.
 */
#include <cstring>
#include <strings.h>

#include "core/str.h"
#include "qvx/raii.h"
#include "scheduler/date.h"

namespace {
constexpr int kWeekBuf = 4096;
}

char* TENVSchedWeekFromNames(const char* szNames, const char* const* table, int count)
{
    static char week[kWeekBuf];
    // The text and its NUL must fit the buffer.
    if (szNames == nullptr || table == nullptr || count <= 0 || count > kWeekBuf - 1) {
        return nullptr;
    }
    qvx::SzList pieces(0);
    if (!pieces || TLIBCStrSep(szNames, ",", pieces.addr()) <= 0) {
        return nullptr;
    }
    memset(week, 0, sizeof week);
    for (int j = 0; j < count; ++j) {
        week[j] = table[j] != nullptr && TLIBCSzListCaseFind(pieces.get(), table[j]) >= 0 ? '1' : '0';
    }
    return week;
}
