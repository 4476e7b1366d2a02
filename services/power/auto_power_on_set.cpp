/*
 * Builds the board's power-on record from the stored power-on list and sends it to the hardware.
 * The record is an 8-byte header (entry count, then an enabled flag) followed by 3 bytes per entry
 * (minute, hour, day mask). Only entries that are enabled and in range are copied. The standby
 * power setting is refreshed before TENVAutoPowerOnHwSet sends the record.
 */
#include <cstring>

#include "core/err.h"
#include "power_internal.h"
#include "storage/bios.h"

int TENVAutoPowerOnSet(void)
{
    TENV_POWER_SCHED list[TENV_BIOS_POWERON_MAX];
    int n = TENVAutoPowerConfGet(0, TENV_BIOS_POWERON_MAX, list);
    if (n < 0) {
        return -1;
    }
    unsigned char record[TENV_BIOS_POWERON_RECORD_SIZE] = {};
    uint32_t count = 0;
    for (int i = 0; i < n; ++i) {
        // Skipped entries leave no gap, because count advances only for kept entries.
        if (list[i].enabled != 1 || !qvx::services::PowerEntryInRange(list[i])) {
            continue;
        }
        unsigned char* e = record + 8 + 3 * count++;
        e[0] = list[i].minute;
        e[1] = list[i].hour;
        e[2] = list[i].mask;
    }
    // An empty list is sent with the enabled flag at 0.
    uint32_t enabled = count != 0 ? 1 : 0;
    memcpy(record, &count, 4);
    memcpy(record + 4, &enabled, 4);
    (void)TENVEupStatusModify();
    if (TENVAutoPowerOnHwSet(record) != 0) {
        TLIBC_LOG_ERR("set auto poweron fail");
        return -1;
    }
    return 0;
}
