/*
 * Unpacks the appliance's extended stat record into named fields. Each field is read little-endian
 * at its own fixed offset: 64 bits for device, rdev, size, blocks and the wide inode, and 32 bits
 * for the rest. Each timestamp is two 32-bit words, seconds then nanoseconds, whose signs are
 * restored by casting to int32_t.
 */
#include "qvx/tenv_stat.h"
#include "qvx/le.h"

namespace {

TENVTIMESPEC GetTime(const unsigned char* b, unsigned off)
{
    return TENVTIMESPEC{static_cast<int32_t>(qvx::le::Get32(b + off)),
                        static_cast<int32_t>(qvx::le::Get32(b + off + 4))};
}

}  // namespace

namespace qvx::kernel {

void StatDecode(const TENVSTAT* st, TENVSTAT_FIELDS* f)
{
    using namespace qvx::le;
    const unsigned char* b = st->bytes;
    f->st_dev = Get64(b + TENVSTAT_OFF_DEV);
    // The record holds a 32-bit inode here and a 64-bit one at TENVSTAT_OFF_INO, and both are
    // kept.
    f->st_ino32 = Get32(b + TENVSTAT_OFF_INO32);
    f->st_mode = Get32(b + TENVSTAT_OFF_MODE);
    f->st_nlink = Get32(b + TENVSTAT_OFF_NLINK);
    f->st_uid = Get32(b + TENVSTAT_OFF_UID);
    f->st_gid = Get32(b + TENVSTAT_OFF_GID);
    f->st_rdev = Get64(b + TENVSTAT_OFF_RDEV);
    f->st_size = static_cast<int64_t>(Get64(b + TENVSTAT_OFF_SIZE));
    f->st_blksize = Get32(b + TENVSTAT_OFF_BLKSIZE);
    f->st_blocks = Get64(b + TENVSTAT_OFF_BLOCKS);
    f->st_atim = GetTime(b, TENVSTAT_OFF_ATIME);
    f->st_mtim = GetTime(b, TENVSTAT_OFF_MTIME);
    f->st_ctim = GetTime(b, TENVSTAT_OFF_CTIME);
    f->st_ino = Get64(b + TENVSTAT_OFF_INO);
    f->st_crtim = GetTime(b, TENVSTAT_OFF_CRTIME);
    f->st_attr = Get32(b + TENVSTAT_OFF_ATTR);
}

}  // namespace qvx::kernel
