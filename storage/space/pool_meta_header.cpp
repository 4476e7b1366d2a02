// The header of the pool metadata area: magic, version and live count.
#include <cstring>

#include "core/err.h"
#include "qvx/io.h"
#include "storage/pool_meta.h"

namespace {

// Big-endian: bytes 00 00 01 02 give 0x102, which is 258.
uint32_t GetBE32(const unsigned char* b)
{
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The inverse of GetBE32: 258 is written as 00 00 01 02.
void PutBE32(unsigned char* b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

}  // namespace

// Reads from the descriptor's current position, in order: the fixed-size magic field, a 4-byte
// big-endian version, then a 4-byte big-endian count. Any short read returns -1.
int TENVSpacePoolMetaHeaderRead(int fd, SpacePoolMetaHeader* pHeader)
{
    if (pHeader == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (qvx::ReadFull(fd, pHeader->szMagic, sizeof pHeader->szMagic) != sizeof pHeader->szMagic) {
        TLIBC_LOG_ERR("failed to read magic");
        return -1;
    }
    // Forcing the last byte to NUL keeps a later strcmp on the magic inside the field.
    pHeader->szMagic[sizeof pHeader->szMagic - 1] = '\0';
    unsigned char b[4];
    if (qvx::ReadFull(fd, b, sizeof b) != sizeof b) {
        TLIBC_LOG_ERR("failed to read version");
        return -1;
    }
    pHeader->version = GetBE32(b);
    if (qvx::ReadFull(fd, b, sizeof b) != sizeof b) {
        TLIBC_LOG_ERR("failed to read counts");
        return -1;
    }
    pHeader->count = GetBE32(b);
    return 0;
}

// Writes the same layout at the descriptor's current position, so it overwrites the header only
// when the offset stands at the area's start.
int TENVSpacePoolMetaHeaderSet(SPACE_POOL_META_OP* pOp)
{
    if (pOp == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const SpacePoolMetaHeader& h = pOp->header;
    char magic[sizeof h.szMagic] = {};
    // The magic is copied up to one byte short of the field and zero-padded, so the written field
    // always ends in NUL.
    memcpy(magic, h.szMagic, strnlen(h.szMagic, sizeof magic - 1));
    if (!qvx::WriteAll(pOp->fd, magic, sizeof magic)) {
        TLIBC_LOG_ERR("failed to write magic (%s)", magic);
        return -1;
    }
    unsigned char b[4];
    PutBE32(b, h.version);
    if (!qvx::WriteAll(pOp->fd, b, sizeof b)) {
        TLIBC_LOG_ERR("failed to write version (%u)", h.version);
        return -1;
    }
    PutBE32(b, h.count);
    if (!qvx::WriteAll(pOp->fd, b, sizeof b)) {
        TLIBC_LOG_ERR("failed to write counts (%u)", h.count);
        return -1;
    }
    return 0;
}
