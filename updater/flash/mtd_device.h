// What the MTD routines share: opening a device for a request, and the
// whole-device erase, lock and unlock.
#pragma once

#include "qvx/raii.h"

// Opens the device read-write; a failure is logged as func's.
qvx::Fd MtdOpenRw(const char* func, const char* pszDevice);

// Opens the device read-write, reads its size and issues request over
// [0, size). verb names the request in the failure line. 0 or -1.
int MtdWholeDeviceRequest(const char* func, const char* pszDevice, unsigned long request, const char* verb);
