/*
 * Converts a FIS directory record between its on-flash bytes and FIS_DIR_ENTRY. The name bytes
 * come first, then five little-endian 32-bit words at offsets 16 to 32, and everything from offset
 * 36 is copied as-is into rest. Encode writes exactly the bytes Decode reads.
 */
#include "qvx/fis_entry.h"

#include <cstring>

#include "qvx/le.h"

namespace qvx::flash {

void FisEntryDecode(const unsigned char raw[FIS_ENTRY_LEN], FIS_DIR_ENTRY* e)
{
    memcpy(e->name, raw, FIS_NAME_LEN);
    e->flash_base = le::Get32(raw + 16);
    e->mem_base = le::Get32(raw + 20);
    e->size = le::Get32(raw + 24);
    e->entry_point = le::Get32(raw + 28);
    e->data_length = le::Get32(raw + 32);
    memcpy(e->rest, raw + 36, sizeof(e->rest));
}

void FisEntryEncode(const FIS_DIR_ENTRY& e, unsigned char raw[FIS_ENTRY_LEN])
{
    memcpy(raw, e.name, FIS_NAME_LEN);
    le::Put32(raw + 16, e.flash_base);
    le::Put32(raw + 20, e.mem_base);
    le::Put32(raw + 24, e.size);
    le::Put32(raw + 28, e.entry_point);
    le::Put32(raw + 32, e.data_length);
    memcpy(raw + 36, e.rest, sizeof(e.rest));
}

}  // namespace qvx::flash
