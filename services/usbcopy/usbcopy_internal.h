// The settings and device keys of each copy type, and the default share
// (usbcopy_set_folder_to_default).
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

// The type's default share ("public") into *ppShare, freed by the caller;
// *ppShare NULL when there is none. 0, or -1 (logged).
int DefaultShareGet(int type, TENV_SHARE** ppShare);
// Logs a failed setting of the default destination: the share, or the
// cleared value when pDefault is NULL.
void LogDefaultSetFailure(const TENV_SHARE* pDefault);

}  // namespace qvx::usbcopy
