// The port bitmaps of the defaults file, read once per process.
#pragma once

#include <cstdint>

namespace qvx::storage {

struct PortBitmaps {
    uint64_t usb;
    uint64_t esata;
    uint64_t internal;
    uint64_t cache;
};

// The bitmaps, read from "/etc.defaults/tenvinfo.conf" while the kept USB
// bitmap is zero. False (logged) when "usbportcfg" cannot be read.
bool LoadPortBitmaps(PortBitmaps* out);

// The bitmaps read again at their next use. A process reads them once;
// tests, which change the model between cases, start afresh with this.
void ForgetPortBitmaps();

}  // namespace qvx::storage
