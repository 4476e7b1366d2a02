// The unit handle's operations: most go to the head's chip handle (the first
// behind the unit handle); the disk LEDs and the error state look at every
// chip of the chain.
#include "ebox_internal.h"

namespace {

// The head chip's handle is the one right behind the unit handle; a null unit handle gives null,
// so TO_FIRST then answers with its absent value.
EBOX_HANDLE* First(EBOX_HANDLE* h) { return h != nullptr ? h->pNext : nullptr; }

// The head chip's slot with its arguments, or the answer for a unit without it.
#define TO_FIRST(h, slot, absent, ...)                                                                                 \
    do {                                                                                                               \
        EBOX_HANDLE* c_ = First(h);                                                                                    \
        if (c_ == nullptr || c_->slot == nullptr) {                                                                    \
            return absent;                                                                                             \
        }                                                                                                              \
        return c_->slot(c_ __VA_OPT__(, ) __VA_ARGS__);                                                                \
    } while (0)

// Without a head chip or its slot, the bank number itself comes back unchanged as the address.
unsigned int GpioAddrGet(EBOX_HANDLE* h, unsigned int bank) { TO_FIRST(h, GpioAddrGet, bank, bank); }

int ReadGpio(EBOX_HANDLE* h, unsigned int bank, unsigned int* pWord) { TO_FIRST(h, ReadGpio, 0, bank, pWord); }

int WriteGpio(EBOX_HANDLE* h, unsigned int word) { TO_FIRST(h, WriteGpio, 0, word); }

int IsPowerOn(EBOX_HANDLE* h, const unsigned int* pInput) { TO_FIRST(h, IsPowerOn, -1, pInput); }

int WhichFanErr(EBOX_HANDLE* h, const unsigned int* pInput) { TO_FIRST(h, WhichFanErr, -1, pInput); }

// A unit without a head chip or its slot reports a fan speed of 1 rather than an error.
int FanSpeedGet(EBOX_HANDLE* h) { TO_FIRST(h, FanSpeedGet, 1); }

const char* ModelNameGet(EBOX_HANDLE* h) { TO_FIRST(h, ModelNameGet, qvx::ebox::kUnknownModel); }

int PowerControl(EBOX_HANDLE* h, int bOn) { TO_FIRST(h, PowerControl, 0, bOn); }

int LedRaidReadyControl(EBOX_HANDLE* h, int kind) { TO_FIRST(h, LedRaidReadyControl, 0, kind); }

// Disk i of the unit is disk i - (slots of the chips before it) of the chip
// that holds it.
int LedDiskStatusControl(EBOX_HANDLE* h, int kind, int diskIndex)
{
    // Indices run across the chain in order: with chips of 8 and 4 slots, disk 10 is not below 8,
    // so it becomes 2 and goes to disk 2 of the second chip. Chips without MaxDiskGet take no
    // indices, and an index past the last slot answers 0.
    for (EBOX_HANDLE* c = First(h); c != nullptr; c = c->pNext) {
        if (c->MaxDiskGet == nullptr) {
            continue;
        }
        int n = c->MaxDiskGet(c);
        if (diskIndex < n) {
            return c->LedDiskStatusControl != nullptr ? c->LedDiskStatusControl(c, kind, diskIndex) : 0;
        }
        diskIndex -= n;
    }
    return 0;
}

// Every chip that has the slot is called; the answer is the last called chip's result, or 0 when
// no chip has the slot.
int LedDiskStatusAllControl(EBOX_HANDLE* h, int kind)
{
    int ret = 0;
    for (EBOX_HANDLE* c = First(h); c != nullptr; c = c->pNext) {
        if (c->LedDiskStatusAllControl != nullptr) {
            ret = c->LedDiskStatusAllControl(c, kind);
        }
    }
    return ret;
}

int FanControl(EBOX_HANDLE* h, int kind) { TO_FIRST(h, FanControl, 0, kind); }

// The walk stops at the first chip that reports an error, so later chips are not asked; a chip
// whose query fails makes the whole call return 0 with *pFlag left untouched.
int ErrorProcessGet(EBOX_HANDLE* h, int* pFlag)
{
    if (h == nullptr || pFlag == nullptr) {
        return 0;
    }
    for (EBOX_HANDLE* c = First(h); c != nullptr; c = c->pNext) {
        if (c->ErrorProcessGet == nullptr) {
            continue;
        }
        // The flag starts at 0, so a chip that succeeds without setting it counts as having no
        // error.
        int flag = 0;
        if (!c->ErrorProcessGet(c, &flag)) {
            return 0;
        }
        if (flag) {
            *pFlag = 1;
            return 1;
        }
    }
    *pFlag = 0;
    return 1;
}

int FanCountGet(EBOX_HANDLE* h) { TO_FIRST(h, FanCountGet, -1); }

}  // namespace

namespace qvx::ebox {

// Installs the unit's operations. The dispatchers read pNext when they are called, not here, so
// the chip chain may be attached after this call, as TENVEBoxUnitHandleGet does.
void FillUnit(EBOX_HANDLE* h)
{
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
    h->VendorIdGet = qvx::ebox::VendorIdGet;
    h->DeviceIdGet = qvx::ebox::DeviceIdGet;
    h->RedundantPowerStatGet = TENVEBoxUnitRedundantPowerStatGet;
    h->DeviceListGet = TENVEBoxUnitDiskPathGet;
    h->ErrorProcessGet = ErrorProcessGet;
    h->HasDeviceList = qvx::ebox::HasDeviceList;
    // The unit's MaxDiskGet is the sum over the whole chain; LedDiskStatusControl above still asks
    // each chip for its own count.
    h->MaxDiskGet = TENVEBoxUnitDiskCountGet;
    h->FanCountGet = FanCountGet;
    // Wait and Signal only log and return 1, since each chip operation takes its own host's
    // semaphore.
    h->Wait = TENVEBoxUnitWait;
    h->Signal = TENVEBoxUnitSignal;
    h->PsuBuzzerMute = TENVEBoxUnitPsuBuzzerMute;
    h->PowerBtnDisableSet = TENVEBoxUnitPowerBtnDisableSet;
    h->IsPowerBtnDisabled = TENVEBoxUnitIsPowerBtnDisabled;
    h->IsSupportPowerBtnDisable = TENVEBoxUnitIsSupportPowerBtnDisable;
    h->SwitchModeGet = TENVEBoxUnitSwitchModeGet;
}

}  // namespace qvx::ebox
