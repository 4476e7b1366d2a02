// The type of a file system read from its superblock at byte 1024: HFS+
// ("H+" or "HX" as the volume header's signature) or ext (magic 0xEF53 at
// byte 56; the extents flag of the incompatible-feature word makes it ext4).
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "storage/fs.h"

namespace {

constexpr off_t kSuperblockOffset = 1024;
constexpr int kSuperblockRead = 256;
constexpr uint16_t kExtMagic = 0xEF53;
constexpr uint32_t kExtIncompatExtents = 0x40;
constexpr int kHfsPlus = 6;

int ReadType(const char* szDevPath, bool hfs)
{
    // A device or its image; a FIFO or another device is never opened.
    qvx::Fd fd = storage_dev::OpenBlock(szDevPath, O_RDONLY, storage_dev::Also::kLinkAndImage);
    if (!fd) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    if (lseek(fd.get(), kSuperblockOffset, SEEK_SET) != kSuperblockOffset) {
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    unsigned char sb[kSuperblockRead];
    if (read(fd.get(), sb, sizeof(sb)) != static_cast<ssize_t>(sizeof(sb))) {
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    uint16_t signature = qvx::le::Get16(sb);
    if (hfs && (signature == 0x2B48 || signature == 0x5848)) {
        return kHfsPlus;
    }
    if (qvx::le::Get16(sb + 56) == kExtMagic) {
        return (qvx::le::Get32(sb + 96) & kExtIncompatExtents) != 0 ? FS_TYPE_EXT4 : FS_TYPE_EXT3;
    }
    return TLIBC_ERR_SET(TLIBC_ERR_KERNEL_CALL), -1;
}

}  // namespace

int TENVFSGetExtType(const char* szDevPath)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szDevPath, -1);
    // clang-format on
    return ReadType(szDevPath, true);
}

int TENVFSGetExtOnlyType(const char* szDevPath)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szDevPath, -1);
    // clang-format on
    return ReadType(szDevPath, false);
}

int TENVFSGetExtTypeByPath(const char* szFSPath)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szFSPath, -1);
    // clang-format on
    char dev[64];
    if (TENVFSVolPathToDevPath(szFSPath, dev, sizeof(dev)) != 0) {
        return -1;
    }
    return ReadType(dev, false);
}
