// What the readers of external-disk volumes share: the disk's lines of the
// mount table, sizes and state from statfs, the share map's entry, the
// hardware check.
#pragma once

#include <string>
#include <vector>

#include "storage/ext_vol.h"

namespace qvx::storage {

struct DiskMount {
    int partNum;  // -1 for the whole disk
    std::string mountPoint;
    std::string type;
    std::string options;
};

// The mount-table lines of a disk: a device that is the disk's path followed
// by nothing or by digits ("/dev/sdq" never takes "/dev/sdqa1"). False with
// errno when the table cannot be read.
bool DiskMounts(const std::string& devPath, std::vector<DiskMount>* mounts);

// Mount point and file-system name of a line into the record.
void ExtVolTakeMount(const DiskMount& m, EXT_VOL_INFO* pVol);

// Size, used space and state from statfs of the mount point and the options.
void ExtVolSizeAndState(const std::string& options, EXT_VOL_INFO* pVol);

// Share name and path that the share map keeps for the volume under
// "<GUID>|<suffix>" (GUID of the disk in guidTable, suffix after the mount
// point's last "-") when its path lies on the volume; false otherwise.
bool ExtVolShareFromMap(const char* guidTable, const char* szDev, EXT_VOL_INFO* pVol);

// Whether a share's path lies on the volume mounted at szMountPoint: the
// mount point itself or below it, by whole components and without "." or
// "..".
bool ShareOnVolume(const char* szSharePath, const char* szMountPoint);

// Whether the disk's hardware cannot be read: its size (with bSize) or its
// first sector.
bool ExtDiskUnreadable(const char* szDev, bool bSize);

// The character at pos of a text, or NUL when the text is shorter.
inline char CharAt(const std::string& s, size_t pos) { return pos < s.size() ? s[pos] : '\0'; }

}  // namespace qvx::storage
