// Pin access for callers outside a held semaphore.
#include "core/err.h"
#include "ebox_internal.h"

// Wait (when asked), one pin step, Signal (when asked). An empty slot counts
// as done.
template <typename Step>
static int Locked(EBOX_HANDLE* h, int bLock, Step step, const char* szFail)
{
    if (bLock && h->Wait != nullptr && !h->Wait(h)) {
        TLIBC_LOG_ERR("Wait fail");
        return 0;
    }
    int ret = step() ? 1 : 0;
    if (!ret) {
        TLIBC_LOG_ERR("%s", szFail);
    }
    if (bLock && h->Signal != nullptr && !h->Signal(h)) {
        TLIBC_LOG_ERR("Signal fail");
    }
    return ret;
}

int TENVEBoxGpioInfoGet(unsigned int bank, EBOX_HANDLE* pHandle, unsigned int* pWord, int bLock)
{
    TLIBC_CHECK_ARG(bank != 0 && pHandle != nullptr && pWord != nullptr, 0);
    return Locked(
        pHandle, bLock, [&] { return pHandle->ReadGpio == nullptr || pHandle->ReadGpio(pHandle, bank, pWord); },
        "Read GPIO fail");
}

int TENVEBoxGpioInfoSet(EBOX_HANDLE* pHandle, unsigned int word, int bLock)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, 0);
    return Locked(
        pHandle, bLock, [&] { return pHandle->WriteGpio == nullptr || pHandle->WriteGpio(pHandle, word); },
        "Write GPIO fail");
}
