#include "qvx/tenv_stat.h"
#include "qvx/le.h"

namespace {

void PutTime(unsigned char* b, unsigned off, TENVTIMESPEC t)
{
    // Each time word keeps only the low 32 bits of the value, with a negative value stored in
    // two's complement.
    qvx::le::Put32(b + off, static_cast<uint32_t>(t.tv_sec));
    qvx::le::Put32(b + off + 4, static_cast<uint32_t>(t.tv_nsec));
}

}  // namespace

namespace qvx::kernel {

// Packs named stat fields into the appliance's extended record. It writes each field little-endian
// at the same offsets and widths that StatDecode reads, so the two mirror each other field by
// field.
void StatEncode(const TENVSTAT_FIELDS* f, TENVSTAT* st)
{
    using namespace qvx::le;
    unsigned char* b = st->bytes;
    Put64(b + TENVSTAT_OFF_DEV, f->st_dev);
    Put32(b + TENVSTAT_OFF_INO32, f->st_ino32);
    Put32(b + TENVSTAT_OFF_MODE, f->st_mode);
    Put32(b + TENVSTAT_OFF_NLINK, f->st_nlink);
    Put32(b + TENVSTAT_OFF_UID, f->st_uid);
    Put32(b + TENVSTAT_OFF_GID, f->st_gid);
    Put64(b + TENVSTAT_OFF_RDEV, f->st_rdev);
    Put64(b + TENVSTAT_OFF_SIZE, static_cast<uint64_t>(f->st_size));
    Put32(b + TENVSTAT_OFF_BLKSIZE, f->st_blksize);
    Put64(b + TENVSTAT_OFF_BLOCKS, f->st_blocks);
    PutTime(b, TENVSTAT_OFF_ATIME, f->st_atim);
    PutTime(b, TENVSTAT_OFF_MTIME, f->st_mtim);
    PutTime(b, TENVSTAT_OFF_CTIME, f->st_ctim);
    Put64(b + TENVSTAT_OFF_INO, f->st_ino);
    PutTime(b, TENVSTAT_OFF_CRTIME, f->st_crtim);
    Put32(b + TENVSTAT_OFF_ATTR, f->st_attr);
}

}  // namespace qvx::kernel
