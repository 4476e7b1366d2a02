// The file-system name table and the statfs magic numbers behind FS_TYPE.
#pragma once

#include <cstdint>

#include "storage/fs.h"

namespace qvx::storage {

// Ten-byte entries, position = FS_TYPE.
inline constexpr char kFSTypeNames[][10] = {
    "reiserfs", "vfat", "ext3", "ext4", "ntfs", "cifs", "hfsplus", "iso9660", "udf",
};
inline constexpr int kFSTypeCount = sizeof(kFSTypeNames) / sizeof(kFSTypeNames[0]);

// FS_TYPE of a statfs magic number. ext2, ext3 and ext4 share one magic, so
// this never tells ext4 (FS_TYPE_EXT4) apart. The magic is taken as 32 bits:
// f_type is a signed long on the 32-bit appliance.
inline FS_TYPE FSTypeFromMagic(long magic)
{
    switch (static_cast<uint32_t>(magic)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x6969:      // NFS
    case 0x01021994:  // tmpfs
        return FS_TYPE_EXT3;
    case 0x4D44:
        return FS_TYPE_VFAT;
    case 0xFF534D42:
        return FS_TYPE_CIFS;
    case 0x482B:
        return FS_TYPE_HFSPLUS;
    case 0x9660:
        return FS_TYPE_ISO9660;
    case 0x15013346:
        return FS_TYPE_UDF;
    case 0x5346544E:  // NTFS
    case 0x65735546:  // FUSE (ntfs-3g)
        return FS_TYPE_NTFS;
    case 0x25521814:
        return FS_TYPE_REISERFS;
    default:
        return FS_TYPE_UNKNOWN;
    }
}

}  // namespace qvx::storage
