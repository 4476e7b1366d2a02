#include "disk/port_bitmaps.h"

#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"

namespace qvx::storage {

namespace {

PortBitmaps gBitmaps;

// A hexadecimal bitmap key; absent or unreadable counts as 0.
bool ReadBitmap(const char* key, uint64_t* value)
{
    char buf[65] = "";
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, key, buf, sizeof(buf), 0) <= 0) {
        *value = 0;
        return false;
    }
    *value = strtoull(buf, nullptr, 16);
    return true;
}

}  // namespace

bool LoadPortBitmaps(PortBitmaps* out)
{
    // Kept for the life of the process: the defaults never change while the
    // appliance runs. A zero USB bitmap is read again on every call.
    if (gBitmaps.usb == 0) {
        if (!ReadBitmap("usbportcfg", &gBitmaps.usb)) {
            TLIBC_LOG_ERR("Get %s key from %s Error", "usbportcfg", TLIBC_INFO_DEFAULTS_FILE);
            return false;
        }
        ReadBitmap("esataportcfg", &gBitmaps.esata);
        ReadBitmap("internalportcfg", &gBitmaps.internal);
        ReadBitmap("cacheportcfg", &gBitmaps.cache);
    }
    *out = gBitmaps;
    return true;
}

void ForgetPortBitmaps() { gBitmaps = {}; }

}  // namespace qvx::storage
