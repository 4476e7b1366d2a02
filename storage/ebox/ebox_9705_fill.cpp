// The 9705 port multipliers. Banks 16 to 31 are addressed by bits 10-14 of a
// command word and strobed by bits 8-9 (0x100 read, 0x200 write, 0x300 idle):
// bank 16 inputs (fan faults, bit 5 power), 18 disk LEDs, 19 mode switch,
// 20 outputs (bits 0-1 fan speed, 2-3 RAID-ready LED, 4 power switch, 5
// power-button lock). Each bank is read and written whole, so a change reads
// the bank and writes it back under the host's semaphore.
#include <initializer_list>
#include <unistd.h>

#include "core/err.h"
#include "ebox_internal.h"

namespace {

// Strobe values for bits 8-9 of each command word: idle between steps, plus the read and write
// pulses.
constexpr unsigned kIdle = 0x300;
constexpr unsigned kReadStrobe = 0x100;
constexpr unsigned kWriteStrobe = 0x200;

constexpr useconds_t kPowerOnPulse = 5 * 1000;
constexpr useconds_t kPowerOffHold = 7 * 1000 * 1000;

unsigned int GpioAddrGet(EBOX_HANDLE*, unsigned int bank)
{
    // Bank 20 gives (20-16)<<10 = 0x1000. Banks outside 16-31 give the bad-address marker, which
    // callers check before use.
    return bank >= 16 && bank <= 31 ? (bank - 16) << 10 : EBOX_9705_BAD_ADDR;
}

// Writes the words in order and stops at the first failure, leaving later words unsent.
bool Send(EBOX_HANDLE* h, std::initializer_list<unsigned int> words)
{
    for (unsigned int w : words) {
        if (!TENVEBoxGpioFileWrite(h, w)) {
            return false;
        }
    }
    return true;
}

int ReadGpio(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord)
{
    if (h == nullptr || bank == 0 || pWord == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    unsigned int cmd = GpioAddrGet(h, bank);
    if (cmd == EBOX_9705_BAD_ADDR) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    // A read is idle, read strobe, fetch the answer, then back to idle. Any failed step sets the
    // child error code.
    if (!Send(h, {cmd | kIdle, cmd | kReadStrobe}) || !qvx::ebox::GpioAnswerGet(h, pWord) || !Send(h, {cmd | kIdle})) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), 0;
    }
    return 1;
}

int WriteGpio(EBOX_HANDLE* h, unsigned int word)
{
    if (h == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    // The caller's word already carries the bank address; one write strobe is framed by idle
    // strobes.
    if (!Send(h, {word | kIdle, word | kWriteStrobe, word | kIdle})) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), 0;
    }
    return 1;
}

int LockedBank(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord)
{
    if (!qvx::ebox::Lock(h, true)) {
        return 0;
    }
    int ret = h->ReadGpio(h, bank, pWord);
    qvx::ebox::Unlock(h, true);
    return ret;
}

// Reads a bank, changes it and writes it back with its command word, under
// the semaphore.
template <typename Change>
int ChangeBank(EBOX_HANDLE* h, unsigned int bank, Change change)
{
    // The address is checked before locking, so a bad bank never takes the semaphore.
    unsigned int cmd = h->GpioAddrGet(h, bank);
    if (cmd == EBOX_9705_BAD_ADDR) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), 0;
    }
    if (!qvx::ebox::Lock(h, true)) {
        return 0;
    }
    unsigned int value = 0;
    // The changed value is ORed with the bank's command word, so it is written back to the same
    // bank. For example, reading 0x22 from bank 20 and asking for fan code 1 writes 0x1000 | 0x21
    // = 0x1021.
    int ret = h->ReadGpio(h, bank, &value) && h->WriteGpio(h, cmd | change(value)) ? 1 : 0;
    qvx::ebox::Unlock(h, true);
    return ret;
}

// Returns failRet with the no-op error code when the handle lacks the named hook.
#define NEED_SLOT(h, slot, failRet)                                                                                    \
    do {                                                                                                               \
        if ((h)->slot == nullptr) {                                                                                    \
            return TLIBC_ERR_SET(TENV_ERR_EBOX_NO_OP), failRet;                                                        \
        }                                                                                                              \
    } while (0)

int IsPowerOn(EBOX_HANDLE* h, const unsigned int* pInput)
{
    if (h == nullptr) {
        return -1;
    }
    QVX_EBOX_ERROR_STATE_GUARD(h, true, -1, 1);
    unsigned int word = 0;
    if (pInput != nullptr) {
        word = *pInput;
    } else if (!LockedBank(h, 16, &word)) {
        return -1;
    }
    // Bank 16 bit 5 is the power state, 1 meaning on.
    return (word >> 5) & 0x1;
}

int WhichFanErr(EBOX_HANDLE* h, const unsigned int* pInput)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, -1, 0);
    NEED_SLOT(h, IsPowerOn, -1);
    // An off unit and an unreadable power state both report no faulty fans.
    if (h->IsPowerOn(h, pInput) < 1) {
        return 0;
    }
    NEED_SLOT(h, FanCountGet, -1);
    int n = h->FanCountGet(h);
    if (n < 1) {
        return n;
    }
    unsigned int word = 0;
    if (pInput != nullptr) {
        word = *pInput;
    } else if (!LockedBank(h, 16, &word)) {
        return -1;
    }
    // Fault bits start at bit 0 here; 2 fans give mask 0x3.
    unsigned int fans = n >= 30 ? ~0u : (1u << n) - 1;
    return static_cast<int>(word & fans);
}

int FanSpeedGet(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, -1, 6);
    NEED_SLOT(h, IsPowerOn, -1);
    NEED_SLOT(h, WhichFanErr, -1);
    // Reports speed 1 when the unit is off or unreadable, or any fan check result is nonzero.
    if (h->IsPowerOn(h, nullptr) <= 0 || h->WhichFanErr(h, nullptr) != 0) {
        return 1;
    }
    unsigned int word = 0;
    if (!LockedBank(h, 20, &word)) {
        return -1;
    }
    // Bits 0-1 of bank 20 index the table, matching FanControl's codes: code 1 writes 3 and reads
    // back 1, and codes 6-9 write 0 and read back 6.
    static const int kSpeed[4] = {6, 5, 4, 1};
    return kSpeed[word & 0x3];
}

const char* ModelNameGet(EBOX_HANDLE* h)
{
    char unique[EBOX_ID_MAX];
    if (h == nullptr || !EBOXIInfoKeyGet(h, "Unique", unique, sizeof unique)) {
        // Unlike the 3xxx lookup, a failure here also sets the child error code.
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return qvx::ebox::kUnknownModel;
    }
    return qvx::ebox::Model9705Name(unique);
}

int PowerControl(EBOX_HANDLE* h, int bOn)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    NEED_SLOT(h, IsPowerOn, 0);
    int state = h->IsPowerOn(h, nullptr);
    if (state < 0 || state == (bOn ? 1 : 0)) {
        return 0;
    }
    unsigned int cmd = h->GpioAddrGet(h, 20);
    if (!qvx::ebox::Lock(h, true)) {
        return 0;
    }
    // The unit's switch: a short press wakes it, a long hold turns it off.
    int ret = 0;
    // Presses the switch, bit 4 of bank 20, waits, then writes the bank's bare command word to
    // release it.
    if (h->WriteGpio(h, cmd | 0x10)) {
        usleep(bOn ? kPowerOnPulse : kPowerOffHold);
        ret = h->WriteGpio(h, cmd);
    }
    qvx::ebox::Unlock(h, true);
    return ret;
}

int LedRaidReadyControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    unsigned int bits = 0;
    switch (kind) {
    case EBOX_LED_RAID_OFF:
        bits = 0;
        break;
    case EBOX_LED_RAID_READY:
        bits = 0x4;
        break;
    case EBOX_LED_RAID_BUILDING:
        bits = 0x8;
        break;
    default:
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    // Clears bits 2-3 and sets the chosen one: READY is 0x4, BUILDING is 0x8.
    return ChangeBank(h, 20, [bits](unsigned int b) { return bits | (b & ~0xCu); });
}

int LedDiskStatusControl(EBOX_HANDLE* h, int kind, int diskIndex)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    NEED_SLOT(h, MaxDiskGet, 0);
    if (diskIndex < 0 || diskIndex >= h->MaxDiskGet(h)) {
        return 0;
    }
    if (kind != EBOX_LED_DISK_ON && kind != EBOX_LED_DISK_OFF) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    unsigned int bit = 1u << diskIndex;
    unsigned int set = kind == EBOX_LED_DISK_ON ? bit : 0;
    // Only this disk's bit in bank 18 changes: disk 1 on sets 0x2, and off clears it.
    return ChangeBank(h, 18, [bit, set](unsigned int b) { return set | (b & ~bit); });
}

int LedDiskStatusAllControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    if (kind != EBOX_LED_DISK_ON && kind != EBOX_LED_DISK_OFF) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    // All five disk LED bits, 0-4, go on or off together.
    unsigned int set = kind == EBOX_LED_DISK_ON ? 0x1F : 0;
    return ChangeBank(h, 18, [set](unsigned int b) { return set | (b & ~0x1Fu); });
}

int FanControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    unsigned int bits = 0;
    // Codes map to bank 20 bits 0-1: 1 to 3, 2-4 to 2, 5 to 1, and 6-9 to 0.
    if (kind == 1) {
        bits = 3;
    } else if (kind >= 2 && kind <= 4) {
        bits = 2;
    } else if (kind == 5) {
        bits = 1;
    } else if (kind >= 6 && kind <= 9) {
        bits = 0;
    } else {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    return ChangeBank(h, 20, [bits](unsigned int b) { return bits | (b & ~0x3u); });
}

int IsPowerBtnDisabled(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, -1, 0);
    unsigned int word = 0;
    if (!LockedBank(h, 20, &word)) {
        return -1;
    }
    // Bank 20 bit 5 is the power-button lock.
    return (word >> 5) & 0x1;
}

int PowerBtnDisableSet(EBOX_HANDLE* h, int bDisable)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, 0, 1);
    NEED_SLOT(h, IsPowerBtnDisabled, 0);
    unsigned int want = bDisable ? 1 : 0;
    int state = h->IsPowerBtnDisabled(h);
    if (state < 0) {
        return 0;
    }
    // Already being in the wanted state counts as success, with no write.
    if (static_cast<unsigned>(state) == want) {
        return 1;
    }
    // Replaces bit 5 with the wanted state and keeps the other bits read.
    return ChangeBank(h, 20, [want](unsigned int b) { return (b & ~0x20u) | (want << 5); });
}

int SwitchModeGet(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, true, -1, -2);
    unsigned int word = 0;
    if (!LockedBank(h, 19, &word)) {
        return -1;
    }
    // Bank 19 bit 0 is the mode switch.
    return word & 0x1;
}

}  // namespace

namespace qvx::ebox {

void Fill9705(EBOX_HANDLE* h, bool bChained)
{
    if (bChained) {
        return;  // no operations: host listing leaves this chip out
    }
    // An unchained 9705 gets every hook, the power-button ones included, with no check on the
    // model.
    FillCommon(h);
    h->GpioAddrGet = GpioAddrGet;
    h->ReadGpio = ReadGpio;
    h->WriteGpio = WriteGpio;
    h->IsPowerOn = IsPowerOn;
    h->WhichFanErr = WhichFanErr;
    h->FanSpeedGet = FanSpeedGet;
    h->ModelNameGet = ModelNameGet;
    h->PowerControl = PowerControl;
    h->LedRaidReadyControl = LedRaidReadyControl;
    h->LedDiskStatusControl = LedDiskStatusControl;
    h->LedDiskStatusAllControl = LedDiskStatusAllControl;
    h->FanControl = FanControl;
    h->MaxDiskGet = qvx::ebox::ModelMaxDisk;
    h->FanCountGet = qvx::ebox::ModelFanCount;
    h->PowerBtnDisableSet = PowerBtnDisableSet;
    h->IsPowerBtnDisabled = IsPowerBtnDisabled;
    h->SwitchModeGet = SwitchModeGet;
}

}  // namespace qvx::ebox
