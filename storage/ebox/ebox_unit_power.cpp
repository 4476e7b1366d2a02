// The unit's power supplies, buzzer, power button and mode switch: all wired
// to the head chip.
#include "core/err.h"
#include "ebox_internal.h"

// Callers check pHandle for null before calling this.
static EBOX_HANDLE* Head(EBOX_HANDLE* pHandle) { return pHandle->pNext; }

// Null arguments give -1 with TLIBC_ERR_BAD_PARAM set; a missing head chip or slot gives 0, not an
// error.
int TENVEBoxUnitRedundantPowerStatGet(EBOX_HANDLE* pHandle, int* pFlags)
{
    if (pHandle == nullptr || pFlags == nullptr) {
        TLIBC_LOG_ERR("Wrong parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    EBOX_HANDLE* c = Head(pHandle);
    if (c == nullptr || c->RedundantPowerStatGet == nullptr) {
        return 0;
    }
    return c->RedundantPowerStatGet(c, pFlags);
}

// A missing head chip or slot gives -1, like a bad parameter, but sets no error code.
int TENVEBoxUnitPsuBuzzerMute(EBOX_HANDLE* pHandle)
{
    if (pHandle == nullptr) {
        TLIBC_LOG_ERR("Wrong parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    EBOX_HANDLE* c = Head(pHandle);
    if (c == nullptr || c->PsuBuzzerMute == nullptr) {
        return -1;
    }
    return c->PsuBuzzerMute(c);
}

int TENVEBoxUnitPowerBtnDisableSet(EBOX_HANDLE* pHandle, int bDisable)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, 0);
    EBOX_HANDLE* c = Head(pHandle);
    if (c == nullptr || c->PowerBtnDisableSet == nullptr) {
        return 0;
    }
    return c->PowerBtnDisableSet(c, bDisable);
}

int TENVEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE* pHandle)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, -1);
    EBOX_HANDLE* c = Head(pHandle);
    if (c == nullptr || c->IsPowerBtnDisabled == nullptr) {
        return 0;
    }
    return c->IsPowerBtnDisabled(c);
}

// Support is judged by whether the head chip has IsPowerBtnDisabled, not PowerBtnDisableSet.
int TENVEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE* pHandle)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, -1);
    EBOX_HANDLE* c = Head(pHandle);
    return c != nullptr && c->IsPowerBtnDisabled != nullptr ? 1 : 0;
}

// -1 when the head chip or its slot is missing.
int TENVEBoxUnitSwitchModeGet(EBOX_HANDLE* pHandle)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, -1);
    EBOX_HANDLE* c = Head(pHandle);
    if (c == nullptr || c->SwitchModeGet == nullptr) {
        return -1;
    }
    return c->SwitchModeGet(c);
}
