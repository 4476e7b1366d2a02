#include <string>

#include "core/err.h"
#include "power_internal.h"
#include "qvx/replace_file.h"
#include "qvx/store_lock.h"
#include "storage/bios.h"

int EXTERNALIPowerEntryPack(const TENV_POWER_SCHED* pEntry)
{
    return (pEntry->enabled & 1) << 24 | (pEntry->mask & 127) << 16 | (pEntry->hour & 31) << 8 | (pEntry->minute & 63);
}

void EXTERNALIPowerSectionWrite(std::string& out, const char* szSection, int count, const TENV_POWER_SCHED* pEntries)
{
    out += '[';
    out += szSection;
    out += "]\n";
    for (int i = 0; i < count; ++i) {
        const TENV_POWER_SCHED& e = pEntries[i];
        // The packing masks would turn a damaged entry into another, valid
        // time (minute 150 into 22): it goes back as the word it was read
        // from, which the reader takes apart into the same bytes.
        out += qvx::services::PowerEntryInRange(e)
                   ? std::to_string(EXTERNALIPowerEntryPack(&e))
                   : std::to_string(static_cast<unsigned>(e.enabled) << 24 | static_cast<unsigned>(e.mask) << 16 |
                                    static_cast<unsigned>(e.hour) << 8 | e.minute);
        out += '\n';
    }
}

int TENVAutoPowerConfSet(int bOff, int count, const TENV_POWER_SCHED* pEntries)
{
    TLIBC_CHECK_ARG(count >= 0 && count <= TENV_BIOS_POWERON_MAX && (count == 0 || pEntries != nullptr), -1);
    bOff = bOff ? 1 : 0;
    // The other list is written back as read: another writer's change in
    // between would be undone.
    qvx::StoreLock lock(qvx::services::kPowerStore);
    if (!lock.ok()) {
        return -1;
    }
    // The list kept as the file holds it: only a missing file or section is an
    // empty list; any other failure to read it would lose it.
    TENV_POWER_SCHED other[TENV_BIOS_POWERON_MAX];
    int otherCount = power::ReadList(!bOff, TENV_BIOS_POWERON_MAX, other, true);
    if (otherCount == power::kNoSection) {
        otherCount = 0;
    } else if (otherCount < 0) {
        return -1;
    }
    const TENV_POWER_SCHED* lists[2];
    int counts[2];
    lists[bOff] = pEntries;
    counts[bOff] = count;
    lists[!bOff] = other;
    counts[!bOff] = otherCount;

    std::string text;
    for (int i = 0; i < 2; ++i) {
        EXTERNALIPowerSectionWrite(text, power::SectionName(i), counts[i], lists[i]);
    }
    if (qvx::ReplaceFile(TENV_POWER_SCHED_FILE, text) != 0) {
        return -1;
    }
    return counts[0] + counts[1];
}
