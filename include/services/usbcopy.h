// The copy button: the share a plugged-in USB disk (type 1) or SD card
// (type 2) is copied into, kept in the settings file, falling back to the
// share "public", and the hardware-event daemon told whether it has room.
#pragma once

#include "shares/share.h"

enum : int {
    USBCOPY_TYPE_USB = 1,
    USBCOPY_TYPE_SD = 2,
};

// The share a destination falls back to.
#define SZK_USBCOPY_FOLDER_DEFAULT "public"
// The value of a cleared destination.
#define SZK_EMPTY_FOLDER_DEFAULT ""

#define USBCOPY_APPLYING_FILE "/tmp/usbdiskapplying"
#define USBCOPY_SCEMD_PID_FILE "/var/run/scemd.pid"

// Sets the type's destination to the share (cleared without one) and tells
// the daemon about a waiting device; 0 or -1.
int USBCopySetDestFolder(int type, const TENV_SHARE* pShare);
// The type's destination as the settings file holds it: the key reader's
// result (its length + 1, 0 when absent or empty, -1).
int USBCopyReadDestFolder(int type, char* szBuf, int cbBuf);
// The type's destination, first set to the default when absent or naming a
// share that is gone; 0 or -1.
int USBCopyGetDestFolder(int type, char* szBuf, int cbBuf);
// szDeleted was deleted while szCurrent was the destination: 1 when the
// destination changed, 0 when it did not concern it (or names another share
// by now), -1.
int USBCopyResetShareFolder(int type, const char* szDeleted, const char* szCurrent);
// The destination set to the default share, or cleared when there is none; 0 or -1.
int USBCopySetFolderToDefault(int type);
// 1 when the default share exists (its name into szBuf when it fits), 0 when
// not, -1.
int CheckUsbDefaultFolderExist(int type, char* szBuf, int cbBuf);
// Sends SIGUSR1 or SIGUSR2 to the hardware-event daemon; 0 or -1.
int USBCopyNotifyScemd(int signal);

namespace qvx::services {

// How CopyDestSetIf judges what the destination holds against what its
// caller expects: byte for byte, or as the same share (the share database's
// key; an empty or unkeyable name matches nothing).
enum class DestMatch { kBytes, kShare };

// USBCopySetDestFolder, only while the type's destination still names what
// the caller expects (szExpected; "" for an absent or empty key): the key is
// read, compared and written under one hold of the settings lock, so that a
// destination another caller saved since the caller's look is never written
// over. Share look-ups belong before the call. 1 written (the daemon told or
// the camera tool run, as USBCopySetDestFolder does), 0 left as it was
// (nothing told), -1.
int CopyDestSetIf(int type, const char* szExpected, DestMatch match, const TENV_SHARE* pShare);

}  // namespace qvx::services
