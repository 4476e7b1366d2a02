// Erase, lock and unlock all act on the whole device in the same way.
#pragma once

// Opens the device read-write, reads its size and issues request over
// [0, size). verb names the request in the failure line. 0 or -1.
int MtdWholeDeviceRequest(const char* func, const char* pszDevice, unsigned long request,
                          const char* verb);
