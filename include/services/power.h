// The power schedule: the power-on and power-off times of
// "/etc/power_sched.conf", the power-on list handed to the board (in UTC), the
// board's standby-power (EuP) bits, and the board's command codes sent over
// the second serial line or through the BIOS control device.
#pragma once

// One power-on or power-off time. A list holds at most 100 of them.
typedef struct {
    unsigned char enabled;  // 0 or 1
    unsigned char mask;     // weekdays: bit 0 Sunday .. bit 6 Saturday; 127 every day
    unsigned char hour;     // 0 to 23
    unsigned char minute;   // 0 to 59
} TENV_POWER_SCHED;

#define TENV_POWER_SCHED_FILE "/etc/power_sched.conf"

namespace qvx::services {
// The name of the file's store lock (qvx::StoreLock): a writer that reads a
// list, changes it and writes it back holds it from the read through the
// write; TENVAutoPowerConfSet takes it (joined when held) for the other list.
inline constexpr const char* kPowerStore = "power_sched.conf";

// Whether every field of a stored entry lies in its range (enabled 0 or 1,
// a weekday mask of bits 0 to 6, hour 0 to 23, minute 0 to 59). A damaged
// entry (a file edited by hand or broken) stands for no time at all: it is
// kept as it stands when its list is written back, but never handed to the
// board, given a crontab line or taken for another entry.
inline bool PowerEntryInRange(const TENV_POWER_SCHED& e)
{
    return e.enabled <= 1 && e.mask <= 127 && e.hour <= 23 && e.minute <= 59;
}

// Whether the model has the board that takes the power-on list (its BIOS
// control device is there): without it no push can ever succeed.
bool PowerBoardPresent();
}  // namespace qvx::services

// One list of the file (bOff 0 power-on, 1 power-off) into pEntries: the
// number of entries read (0 for a missing file), or -1 (0x0D00 a maxCount
// below 1 or no array, 0x0900 the file cannot be opened; a missing section or
// a read error without a code).
int TENVAutoPowerConfGet(int bOff, int maxCount, TENV_POWER_SCHED* pEntries);
// Replaces one list (count 0 to 100) and keeps the other as the file holds it;
// the number of entries written in both lists, or -1 (0x0D00 a bad count).
int TENVAutoPowerConfSet(int bOff, int count, const TENV_POWER_SCHED* pEntries);
// Hands the stored power-on list to the board; 0 or -1.
int TENVAutoPowerOnSet(void);
// Converts a power-on record (TENV_BIOS_POWERON_RECORD_SIZE bytes, see
// storage/bios.h) from local time to UTC and hands it to the board, then
// sends the command 0x5700 (schedule on) or 0x5701 (off); 0 or -1.
int TENVAutoPowerOnHwSet(const unsigned char* pRecord);
// Sets or clears the standby-power bits from wake-on-LAN and the power-on
// list; 0 or -1.
int TENVEupStatusModify(void);
// Sets (bSet non-zero) or clears the standby-power bits of the super-I/O
// chip; 0 or -1.
int TENVSuperIOEupControl(int bSet);
// Sends a hardware command code with len bytes of data: over "/dev/ttyS1"
// when the board has the second serial line, else through the BIOS device
// (the request's result). 0 or -1.
int TENVUart2Write(int code, int len, const void* pData);
// 1 when "supportuart2" of "/etc.defaults/tenvinfo.conf" is "yes", else 0;
// read once per process.
int TENVUart2IsSupported(void);
