// The settings and device keys of each copy type.
#pragma once

#include "services/usbcopy.h"

namespace qvx::usbcopy {

struct TypeKeys {
    const char* folder;  // destination share in the settings file
    const char* dev;     // waiting device in USBCOPY_APPLYING_FILE
    const char* path;    // its mount path there
};

// The keys of a USB disk or SD card; NULL for any other type.
inline const TypeKeys* KeysOf(int type)
{
    static constexpr TypeKeys kUsb{"usbcopyfolder", "usbcopydev", "usbcopypath"};
    static constexpr TypeKeys kSd{"sdcopyfolder", "sdcopydev", "sdcopypath"};
    return type == USBCOPY_TYPE_USB ? &kUsb : type == USBCOPY_TYPE_SD ? &kSd : nullptr;
}

}  // namespace qvx::usbcopy
