/*
 * Reads the size and erase-block size out of a raw MTD info buffer, each a little-endian 32-bit
 * word at a fixed offset.
 */
#include "qvx/mtd_info.h"

#include "qvx/le.h"

namespace qvx::flash {

uint32_t MtdInfoSize(const void* info)
{
    return qvx::le::Get32(static_cast<const unsigned char*>(info) + TENV_MTD_INFO_SIZE_OFFSET);
}

uint32_t MtdInfoEraseSize(const void* info)
{
    return qvx::le::Get32(static_cast<const unsigned char*>(info) + TENV_MTD_INFO_ERASESIZE_OFFSET);
}

}  // namespace qvx::flash
