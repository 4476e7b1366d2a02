// What the high-availability sources share: the process-wide library handle
// and the call of one of its symbols for the length of a wrapper.
//
// Files, leaves first: ha_is_running, ha_dl_init (the handle), ha_dl_close,
// ha_dl_get_fp, then the wrappers.
#pragma once

#include "storage/ha.h"

namespace qvx::ha {

// The open library, or NULL, and the references on it.
extern void* gHADLHandle;
extern int gHADLHandleRef;

// Looks the symbol up, calls it as Fn with args and drops the reference;
// `unavailable` without calling anything when the library or the symbol is
// missing.
template <class Fn, class... Args>
int Call(const char* szSymbol, int unavailable, Args... args)
{
    void* fp = nullptr;
    if (TENVHADlGetFP(szSymbol, &fp) != 0) {
        return unavailable;
    }
    int ret = unavailable;
    if (fp != nullptr) {
        ret = reinterpret_cast<Fn>(fp)(args...);
    }
    TENVHADlClose();
    return ret;
}

}  // namespace qvx::ha
