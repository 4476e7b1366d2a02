/*
 * Reads the size and erase-block size from a raw MTD info buffer, as little-endian 32-bit words at
 * their fixed offsets.
 */
#include "qvx/le.h"
#include "updater/flash.h"

uint32_t TENVMTDInfoSize(const void* info)
{
    return qvx::le::Get32(static_cast<const unsigned char*>(info) + TENV_MTD_INFO_SIZE_OFFSET);
}

uint32_t TENVMTDInfoEraseSize(const void* info)
{
    return qvx::le::Get32(static_cast<const unsigned char*>(info) + TENV_MTD_INFO_ERASESIZE_OFFSET);
}
