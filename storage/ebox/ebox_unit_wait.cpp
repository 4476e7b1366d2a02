// A unit has no semaphore of its own: each chip operation takes its host's.
#include "core/err.h"
#include "ebox_internal.h"

int TENVEBoxUnitWait(EBOX_HANDLE*)
{
    TLIBC_LOG_ERR("This function should not be called!!!");
    return 1;
}

int TENVEBoxUnitSignal(EBOX_HANDLE*)
{
    TLIBC_LOG_ERR("This function should not be called!!!.");
    return 1;
}
