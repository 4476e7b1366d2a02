// Helpers that more than one area of the shares library uses.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "qvx/raii.h"

struct TENV_SHARE;

namespace qvx::shares {

// The store lock every writer of the name-service switch holds.
inline constexpr char kNssStore[] = "nsswitch.conf";

// Puts szSource on (1) or off the passwd, shadow and group lines of the
// name-service switch, with szOther (the other source) after it when on:
// szOther removed, szSource added or removed, szOther added again when on.
// 0, or -1 at the first failing step.
int NssSwitch(const char* szSource, const char* szOther, int bOn);

// Whether a share path stays on the volume it names: no "." or ".."
// component, and its real path (after links) at the volume's mount point (a
// USB or eSATA share) or below it. A path that names no volume fails too.
bool PathOnVolume(const char* szPath);

// The store of a setter that changes part of a share (a flag, its lock
// state): the share is read again under "lock_smb", change applied to that
// record, and it is stored by TENVShareSet's steps in the same hold, so that
// what another writer stored meanwhile stays. With act, the setter's work on
// the share (an unmount, a mount) is done there too, on the share as it then
// stands (act gets the record before change; a non-zero result fails the
// call, its code set): never on a share renamed, moved or replaced since it
// was read. 0, or -1 as TENVShareSet.
int ShareSetChange(const char* szName, const std::function<void(TENV_SHARE*)>& change,
                   const std::function<int(const TENV_SHARE*)>& act = nullptr);

// Whether a path may be a share's own folder: on its volume (PathOnVolume),
// not an internal volume's mount point (a USB or eSATA share is the whole
// disk), and no component, as given or after links, starting with '@' (the
// system's folders: "@tmp", "@eaDir", an application's; a share name never
// starts so).
bool ShareFolderAllowed(const char* szPath);

// A folder made (or found) for a share at a path whose parent others may
// write (a share inside another share), held by descriptor from the moment
// it is made, so that what is done to it (a mode widened, a store mounted
// on it) reaches this folder, never a link or a folder someone put at its
// name since.
struct HeldFolder {
    Fd parent;         // the folder it lies in, reached from "/" without a link
    Fd fd;             // the folder itself (O_PATH)
    std::string name;  // its name in parent
    struct stat st {};
    bool made = false;  // made by this call
};
enum class Hold {
    kHeld,      // *pHeld filled
    kNotThere,  // something else stands at the name (a file, a link, a folder
                // swapped in for the one just made), or a link on the way
    kFailed,    // it cannot be made or opened (errno kept)
};
// Makes the folder at the absolute path with mode (the umask applies), or
// takes the folder standing there. Nothing at the name is ever removed to
// make room. A folder just made is checked to be the one made (this
// process's, no mode beyond the one asked, on its parent's device).
Hold FolderHold(const char* szPath, mode_t mode, HeldFolder* pHeld);
// The held folder's mode set through its descriptor; false (errno kept).
bool FolderWiden(const HeldFolder& held, mode_t mode);
// The held folder as "/proc/self/fd/N", kept open in the programs this
// process runs from now on (a mount program mounts on the folder itself).
std::string FolderPassed(const HeldFolder& held);
// Whether the held folder still stands at its name in its parent (its entry,
// not what is mounted on it): a mount made on it is then at its path.
bool FolderInPlace(const HeldFolder& held);
// rename(2) of one absolute path to another, each reached through its
// folder held with no link on the way (a user may swap a folder of theirs on
// the way for a link right after any look at the path). 0, or -1 with errno.
int RenameHeld(const char* szFrom, const char* szTo);
// The same from a name in a folder already held.
int RenameHeldAt(int fromDirFd, const char* szFromName, const char* szTo);
// The folder at the absolute path that a file system is mounted on (an
// unlocked share's clear view), held by its parent alone (reached from "/"
// without a link; a descriptor of the mount itself would keep it busy):
// while mounted on, the folder can be neither moved nor removed, so its name
// in the held parent leads to that mount until it is unmounted. kNotThere:
// a link or no folder at the name, or a link on the way; kFailed: nothing
// mounted on it, or it cannot be told (errno kept).
Hold MountHold(const char* szPath, HeldFolder* pHeld);
// The mounted folder as "/proc/self/fd/P/<name>", its parent kept open in the
// programs this process runs from now on: an unmount program reaches the
// mount standing there, never one a link at a path leads to.
std::string MountPassed(const HeldFolder& held);

}  // namespace qvx::shares
