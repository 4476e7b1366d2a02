// The 3xxx port multipliers (device ids 3726 and 3826). A bank is read by
// writing its command word (bank << 7) and reading "gpio" back; the outputs
// are one word: bits 0-4 disk LEDs, 0x20 and 0x400 fans, 0x40 power switch,
// 0x800 and 0x1000 RAID-ready LED, 0x2000 buzzer mute, 0x8000 power-button
// lock. The output word cannot be read back, so every change rebuilds it from
// the input banks (TENVEBox3xxxAllInputInfoGet) under the host's semaphore.
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "core/err.h"
#include "ebox_internal.h"

namespace {

// kFanBits joins the two fan bits 0x20 and 0x400, and kRaidBits joins the two RAID-ready bits
// 0x800 and 0x1000.
constexpr unsigned kLedMask = 0x1F;
constexpr unsigned kFanBits = 0x420;
constexpr unsigned kPowerSwitch = 0x40;
constexpr unsigned kRaidBits = 0x1800;
constexpr unsigned kBuzzerMute = 0x2000;
constexpr unsigned kButtonLock = 0x8000;

// In microseconds: 100 ms between fan samples, a 5 ms press to power on, a 7 s hold to power off,
// and 10 us between buzzer-mute writes.
constexpr useconds_t kFanSampleGap = 100 * 1000;
constexpr useconds_t kPowerOnPulse = 5 * 1000;
constexpr useconds_t kPowerOffHold = 7 * 1000 * 1000;
constexpr useconds_t kBuzzerStep = 10;

// Exact string match against the listed unique ids; a prefix does not count.
bool InGroup(const char* szUnique, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (strcmp(szUnique, n) == 0) {
            return true;
        }
    }
    return false;
}

// Bank 0 gives command word 0. WriteGpio ORs that into the output word, so output writes carry no
// bank bits.
unsigned int GpioAddrGet(EBOX_HANDLE*, unsigned int bank) { return bank << 7; }

int ReadGpio(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord)
{
    // Bank 0 is refused because its command word is the output write, not a read.
    if (h == nullptr || bank == 0 || pWord == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    // A read is the bank's command written, then the answer fetched. ChangeOutputs takes the
    // semaphore around its reads.
    if (!TENVEBoxGpioFileWrite(h, GpioAddrGet(h, bank)) || !qvx::ebox::GpioAnswerGet(h, pWord)) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), 0;
    }
    return 1;
}

int WriteGpio(EBOX_HANDLE* h, unsigned int word)
{
    if (h == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    if (!TENVEBoxGpioFileWrite(h, word | GpioAddrGet(h, 0))) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), 0;
    }
    return 1;
}

// Reads one bank under the host's semaphore.
int LockedBank(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord)
{
    return TENVEBoxGpioInfoGet(bank, h, pWord, 1);
}

// Rebuilds the output word, changes it and writes it, under the semaphore.
template <typename Change>
int ChangeOutputs(EBOX_HANDLE* h, Change change, bool bSetCode = false)
{
    // bSetCode goes unchanged to Lock and Unlock; only PowerBtnDisableSet passes true.
    if (!qvx::ebox::Lock(h, bSetCode)) {
        return 0;
    }
    unsigned int word = 0;
    // The write happens only when the rebuild succeeded, so a failed read never writes a word with
    // lost bits. The semaphore is released either way.
    int ret = TENVEBox3xxxAllInputInfoGet(h, &word) && h->WriteGpio(h, change(word)) ? 1 : 0;
    qvx::ebox::Unlock(h, bSetCode);
    return ret;
}

int IsPowerOn(EBOX_HANDLE* h, const unsigned int* pInput)
{
    if (h == nullptr) {
        return -1;
    }
    QVX_EBOX_ERROR_STATE_GUARD(h, false, -1, 1);
    unsigned int word = 0;
    if (pInput != nullptr) {
        word = *pInput;
    } else if (!LockedBank(h, 4, &word)) {
        return -1;
    }
    // Bank 4 bit 1 set means the unit is off: 0x2 gives 0, and a clear bit gives 1.
    return (word & 0x2) ? 0 : 1;
}

int FanSpeedGet(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, -1, 6);
    unsigned int word = 0;
    if (!LockedBank(h, 4, &word)) {
        return -1;
    }
    // Reports speed 1 when the unit is off, its power state is unreadable, or bit 0 shows a fan
    // fault. Otherwise bit 3 picks 4 over 6.
    if (h->IsPowerOn(h, &word) != 1 || (word & 0x1)) {
        return 1;
    }
    return (word & 0x8) ? 4 : 6;
}

// One fan: a fault shows as bit 0 with the power bit clear, in any of three
// samples.
int WhichFanErrSingle(EBOX_HANDLE* h, const unsigned int* pInput)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, -1, 0);
    // With a caller's word, all three samples see the same value. Only a failing first read
    // returns -1; a later failure returns 0.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            usleep(kFanSampleGap);
        }
        unsigned int word = 0;
        if (pInput != nullptr) {
            word = *pInput;
        } else if (!LockedBank(h, 4, &word)) {
            return i == 0 ? -1 : 0;
        }
        if ((word & 0x1) && !(word & 0x2)) {
            return 1;
        }
    }
    return 0;
}

// Several fans: one fault bit each from bit 2 of bank 6 (KQT, KQTR, KPT) or
// bank 1; a fan that failed in any of three samples counts.
int WhichFanErrSampling(EBOX_HANDLE* h, const unsigned int*)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, -1, 0);
    // A missing count hook gives -1, and a count below 1 is returned unchanged.
    int n = h->FanCountGet != nullptr ? h->FanCountGet(h) : -1;
    if (n < 1) {
        return n;
    }
    const char* name = h->ModelNameGet != nullptr ? h->ModelNameGet(h) : qvx::ebox::kUnknownModel;
    unsigned int bank = InGroup(name, {"Tenvarix-KQT", "Tenvarix-KQTR", "Tenvarix-KPT"}) ? 6 : 1;
    // Mask of n fault bits: 3 fans give 0x7, and 30 or more take every bit.
    unsigned int fans = n >= 30 ? ~0u : (1u << n) - 1;
    unsigned int failed = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            usleep(kFanSampleGap);
        }
        unsigned int word = 0;
        if (!LockedBank(h, bank, &word)) {
            return -1;
        }
        // A unit found off ends the sampling with no faults reported.
        if (h->IsPowerOn(h, &word) != 1) {
            return 0;
        }
        // Fault bits start at bit 2. Faults from the three samples are ORed, so a fan failing in
        // any one of them counts.
        failed |= (word >> 2) & fans;
    }
    // These boards wire their first and third fans the other way round.
    if (qvx::ebox::IsPrefixOf(name, "Tenvarix-KQTR") || qvx::ebox::IsPrefixOf(name, "Tenvarix-KQT")) {
        // Swaps result bits 0 and 2: 0x1 becomes 0x4, and 0x6 becomes 0x3.
        unsigned int b0 = failed & 0x1, b2 = (failed >> 2) & 0x1;
        failed = (failed & ~0x5u) | (b0 << 2) | b2;
    }
    return static_cast<int>(failed);
}

const char* ModelNameGet(EBOX_HANDLE* h)
{
    char unique[EBOX_ID_MAX];
    // Without a handle or a readable Unique key, the model is unknown and no error code is set.
    if (h == nullptr || !EBOXIInfoKeyGet(h, "Unique", unique, sizeof unique)) {
        return qvx::ebox::kUnknownModel;
    }
    return qvx::ebox::Model3xxxName(unique);
}

int PowerControl(EBOX_HANDLE* h, int bOn)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    if (h->IsPowerOn == nullptr) {
        TLIBC_LOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    // Nothing is done, and 0 is returned, when the state cannot be read or already matches the
    // request.
    int state = h->IsPowerOn(h, nullptr);
    if (state < 0 || state == (bOn ? 1 : 0)) {
        return 0;
    }
    if (!qvx::ebox::Lock(h, false)) {
        return 0;
    }
    // The unit's switch: a short press wakes it, a long hold turns it off.
    int ret = 0;
    if (h->WriteGpio(h, kPowerSwitch)) {
        usleep(bOn ? kPowerOnPulse : kPowerOffHold);
        ret = h->WriteGpio(h, 0);
    }
    qvx::ebox::Unlock(h, false);
    return ret;
}

int LedRaidReadyControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    unsigned int bits = 0;
    switch (kind) {
    case EBOX_LED_RAID_OFF:
        bits = 0;
        break;
    case EBOX_LED_RAID_READY:
        bits = 0x800;
        break;
    case EBOX_LED_RAID_BUILDING:
        bits = 0x1000;
        break;
    default:
        TLIBC_LOG_ERR("Unsupport raid ready led control");
        return 0;
    }
    // Both RAID-ready bits are cleared before the chosen one is set, so OFF leaves neither lit.
    return ChangeOutputs(h, [bits](unsigned int w) { return (w & ~kRaidBits) | bits; });
}

int LedDiskStatusControl(EBOX_HANDLE* h, int kind, int diskIndex)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    if (h->MaxDiskGet == nullptr) {
        TLIBC_LOG_ERR("MaxDiskGet is not implemented");
        return 0;
    }
    // The index must be below the model's disk count. The LED bit is then 1 << index, so disk 2 is
    // 0x4.
    if (diskIndex < 0 || diskIndex >= h->MaxDiskGet(h)) {
        return 0;
    }
    if (kind != EBOX_LED_DISK_ON && kind != EBOX_LED_DISK_OFF) {
        TLIBC_LOG_ERR("Unsupport disk status led control");
        return 0;
    }
    unsigned int bit = 1u << diskIndex;
    bool on = kind == EBOX_LED_DISK_ON;
    return ChangeOutputs(h, [bit, on](unsigned int w) { return on ? (w | bit) : (w & ~bit); });
}

int LedDiskStatusAllControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    if (kind != EBOX_LED_DISK_ON && kind != EBOX_LED_DISK_OFF) {
        TLIBC_LOG_ERR("Unsupport disk status led control");
        return 0;
    }
    bool on = kind == EBOX_LED_DISK_ON;
    return ChangeOutputs(h, [on](unsigned int w) { return on ? (w | kLedMask) : (w & ~kLedMask); });
}

int FanControl(EBOX_HANDLE* h, int kind)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    unsigned int bits = 0;
    // Codes map to fan bits: 1 to both (0x420), 2-4 to 0x400 only, 5 to 0x20 only, and 6-9 to
    // neither. The rest of the word is kept.
    if (kind == 1) {
        bits = 0x420;
    } else if (kind >= 2 && kind <= 4) {
        bits = 0x400;
    } else if (kind == 5) {
        bits = 0x20;
    } else if (kind >= 6 && kind <= 9) {
        bits = 0;
    } else {
        TLIBC_LOG_ERR("Unsupport fan control");
        return 0;
    }
    return ChangeOutputs(h, [bits](unsigned int w) { return bits | (w & ~kFanBits); });
}

int RedundantPowerStatGet(EBOX_HANDLE* h, int* pFlags)
{
    if (pFlags == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A negative error state fails. A positive one reports flags 3 and a count of 2 without
    // touching the pins.
    int st = qvx::ebox::ErrorState(h);
    if (st < 0) {
        return -1;
    }
    if (st > 0) {
        *pFlags = 3;
        return 2;
    }
    unsigned int word = 0;
    // IsPowerOn is checked only for failure; a unit that is off is still read.
    if (!LockedBank(h, 4, &word) || h->IsPowerOn(h, &word) < 0) {
        return -1;
    }
    int flags = 0, count = 0;
    // Bank 4 bits 5 and 6 each add a flag (1 and 2) and one to the count, so 0x60 gives flags 3
    // and a return of 2.
    if (word & 0x20) {
        flags |= 1;
        ++count;
    }
    if (word & 0x40) {
        flags |= 2;
        ++count;
    }
    *pFlags = flags;
    return count;
}

int PsuBuzzerMute(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    if (!qvx::ebox::Lock(h, false)) {
        return 0;
    }
    // The buzzer stops on a rising edge of the mute bit.
    unsigned int word = 0;
    int ret = 0;
    // Mute is written low, high, then low again on top of the rebuilt word. This gives the rising
    // edge and keeps the other outputs as they were.
    if (TENVEBox3xxxAllInputInfoGet(h, &word) && h->WriteGpio(h, word & ~kBuzzerMute)) {
        usleep(kBuzzerStep);
        if (h->WriteGpio(h, word | kBuzzerMute)) {
            usleep(kBuzzerStep);
            ret = h->WriteGpio(h, word & ~kBuzzerMute);
        }
    }
    qvx::ebox::Unlock(h, false);
    return ret;
}

int IsPowerBtnDisabled(EBOX_HANDLE* h)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, -1, 0);
    unsigned int word = 0;
    if (!LockedBank(h, 5, &word)) {
        return -1;
    }
    // Bank 5 bit 4 is the lock state; the same bit feeds 0x8000 when the output word is rebuilt.
    return (word >> 4) & 0x1;
}

int PowerBtnDisableSet(EBOX_HANDLE* h, int bDisable)
{
    QVX_EBOX_ERROR_STATE_GUARD(h, false, 0, 1);
    if (h->IsPowerBtnDisabled == nullptr) {
        return TLIBC_ERR_SET(TENV_ERR_EBOX_NO_OP), 0;
    }
    int want = bDisable ? 1 : 0;
    int state = h->IsPowerBtnDisabled(h);
    if (state < 0) {
        return 0;
    }
    // Already being in the wanted state counts as success, with no write.
    if (state == want) {
        return 1;
    }
    return ChangeOutputs(
        h, [want](unsigned int w) { return want ? (w | kButtonLock) : (w & ~kButtonLock); }, true);
}

int SwitchModeGet(EBOX_HANDLE* h)
{
    int st = qvx::ebox::ErrorState(h);
    if (st < 0) {
        return -1;
    }
    if (st > 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -2;
    }
    unsigned int word = 0;
    // An error state gives -2 after setting the child error code; otherwise bank 5 bit 5 is the
    // mode switch.
    if (!LockedBank(h, 5, &word)) {
        return -1;
    }
    return (word >> 5) & 0x1;
}

}  // namespace

int TENVEBox3xxxAllInputInfoGet(EBOX_HANDLE* pHandle, unsigned int* pWord)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && pWord != nullptr, 0);
    EBOX_HANDLE* h = pHandle;
    // A chained KQT-type chip shows its LEDs and power in bank 6.
    char emid[EBOX_ID_MAX], unique[EBOX_ID_MAX];
    // Bank 6 is used only when EMID is readable and not "0" and the Unique id starts with KQTR,
    // KQT or KPT; otherwise bank 3 is used.
    bool bank6 = EBOXIInfoKeyGet(h, "EMID", emid, sizeof emid) && strcmp(emid, "0") != 0 &&
                 EBOXIInfoKeyGet(h, "Unique", unique, sizeof unique) &&
                 (qvx::ebox::IsPrefixOf(unique, "KQTR") || qvx::ebox::IsPrefixOf(unique, "KQT") ||
                  qvx::ebox::IsPrefixOf(unique, "KPT"));
    unsigned int base = 0, bank4 = 0, bank5 = 0;
    if (h->ReadGpio == nullptr || !h->ReadGpio(h, bank6 ? 6 : 3, &base)) {
        return 0;
    }
    if (h->IsPowerOn == nullptr) {
        TLIBC_LOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    // Only a powered unit is rebuilt. Off or unknown fails the rebuild, so no change is written
    // then.
    if (h->IsPowerOn(h, &base) != 1) {
        return 0;
    }
    // The base bank shifted down by two supplies the low output bits, the disk LEDs among them.
    unsigned int word = base >> 2;
    if (!h->ReadGpio(h, 4, &bank4)) {
        return 0;
    }
    // Bank 4 bits 3 and 4 restore the fan bits 0x20 and 0x400.
    word |= (bank4 & 0x08) ? 0x20 : 0;
    word |= (bank4 & 0x10) ? 0x400 : 0;
    if (!h->ReadGpio(h, 5, &bank5)) {
        return 0;
    }
    // Bank 5 bits 2-3 shifted by 9 land on 0x800 and 0x1000, the RAID-ready bits. Bit 4 restores
    // the button lock 0x8000.
    word |= (bank5 & 0x0C) << 9;
    word |= (bank5 & 0x10) ? 0x8000 : 0;
    *pWord = word;
    return 1;
}

namespace qvx::ebox {

void Fill3xxx(EBOX_HANDLE* h, bool bChained, const char* szUnique)
{
    // Exact ids decide the extras: KQT, KQTR and KPT get the redundant-power and buzzer hooks, and
    // KPLB and KPS get the power-button hooks.
    bool redundant = InGroup(szUnique, {"KQT", "KQTR", "KPT"});
    bool button = InGroup(szUnique, {"KPLB", "KPS"});
    if (bChained && !redundant) {
        return;  // no operations: host listing leaves this chip out
    }
    FillCommon(h);
    h->GpioAddrGet = GpioAddrGet;
    h->ReadGpio = ReadGpio;
    h->WriteGpio = WriteGpio;
    h->IsPowerOn = IsPowerOn;
    h->ModelNameGet = ModelNameGet;
    h->LedDiskStatusControl = LedDiskStatusControl;
    h->LedDiskStatusAllControl = LedDiskStatusAllControl;
    h->MaxDiskGet = qvx::ebox::ModelMaxDisk;
    // A chained redundant chip stops here with only the GPIO, power-state, model and disk-LED
    // hooks.
    if (bChained) {
        return;
    }
    // The sampling fan check goes to the redundant models and KPLB; every other model uses the
    // single-fan check.
    h->WhichFanErr = redundant || strcmp(szUnique, "KPLB") == 0 ? WhichFanErrSampling : WhichFanErrSingle;
    h->FanSpeedGet = FanSpeedGet;
    h->PowerControl = PowerControl;
    h->LedRaidReadyControl = LedRaidReadyControl;
    h->FanControl = FanControl;
    h->FanCountGet = qvx::ebox::ModelFanCount;
    if (redundant) {
        h->RedundantPowerStatGet = RedundantPowerStatGet;
        h->PsuBuzzerMute = PsuBuzzerMute;
    }
    if (button) {
        h->PowerBtnDisableSet = PowerBtnDisableSet;
        h->IsPowerBtnDisabled = IsPowerBtnDisabled;
        h->SwitchModeGet = SwitchModeGet;
    }
}

}  // namespace qvx::ebox
