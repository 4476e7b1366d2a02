// The MTD requests on /dev/mtdN, answered as the appliance's NOR flash and
// its kernel would: information, erase, lock and unlock of a range of the
// partition, and the appliance's own partition and FIS requests. The flash
// itself is the model of flash_chip.h.
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "flash_chip.h"
#include "kdouble.h"

namespace {

// The six request numbers the double answers. RequestName maps every value outside the first five
// to "FIS", so it relies on IsMtd having already filtered the request.
enum : unsigned long {
    kMemGetInfo = 0x80204D01UL,
    kMemErase = 0x40084D02UL,
    kMemLock = 0x40084D05UL,
    kMemUnlock = 0x40084D06UL,
    kPartition = 0x40084D16UL,
    kFis = 0x401C4D17UL,
};

// Filter registered with Mtd. It is true only for a path DevNumber accepts as an MTD partition
// together with one of the six requests, so Mtd can index part[dev] with a non-negative dev.
bool IsMtd(const char* path, unsigned long request)
{
    if (kdflash::DevNumber(path) < 0) {
        return false;
    }
    switch (request) {
    case kMemGetInfo:
    case kMemErase:
    case kMemLock:
    case kMemUnlock:
    case kPartition:
    case kFis:
        return true;
    default:
        return false;
    }
}

const char* RequestName(unsigned long request)
{
    switch (request) {
    case kMemGetInfo:
        return "MEMGETINFO";
    case kMemErase:
        return "MEMERASE";
    case kMemLock:
        return "MEMLOCK";
    case kMemUnlock:
        return "MEMUNLOCK";
    case kPartition:
        return "PARTITION";
    default:
        return "FIS";
    }
}

// The ioctl failure convention: errno set, -1 returned.
long Fail(int err)
{
    errno = err;
    return -1;
}

// A FIS name field is 16 bytes and need not end in a NUL; strnlen stops at the first NUL or at 16.
std::string FisName(const unsigned char* name)
{
    return std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), 16));
}

// The request's argument as the record and the control rules see it.
void Describe(KdCall& c, unsigned long request, const unsigned char* arg)
{
    // c.in is the number of argument bytes the request reads. That is 8 (two little-endian words)
    // for erase, lock, unlock and partition, and 28 for FIS (a 16-byte name, then words at 16, 20
    // and 24). MEMGETINFO reads nothing.
    switch (request) {
    case kMemGetInfo:
        break;
    case kMemErase:
    case kMemLock:
    case kMemUnlock:
        c.in = 8;
        c.Set("start", kd_get_le32(arg));
        c.Set("len", kd_get_le32(arg + 4));
        break;
    case kPartition:
        c.in = 8;
        c.Set("start", kd_get_le32(arg));
        c.Set("size", kd_get_le32(arg + 4));
        break;
    default:
        c.in = 28;
        c.Set("name", FisName(arg));
        c.Set("base", kd_get_le32(arg + 16));
        c.Set("size", kd_get_le32(arg + 20));
        c.Set("datalen", kd_get_le32(arg + 24));
        break;
    }
}

// Fills the 32-byte reply in place in arg. size is the partition's size, not the chip's.
long Info(KdCall& c, const kdflash::Part& p, const kdflash::Chip& chip, unsigned char* out)
{
    // struct mtd_info_user: type, flags, size, erasesize, writesize, oobsize, padding.
    memset(out, 0, 32);
    out[0] = 3;                   // MTD_NORFLASH
    kd_put_le32(out + 4, 0xC00);  // MTD_WRITEABLE | MTD_BIT_WRITEABLE
    kd_put_le32(out + 8, p.size);
    kd_put_le32(out + 12, chip.erasesize);
    kd_put_le32(out + 16, 1);
    c.out = 32;
    c.Set("size", p.size);
    c.Set("erasesize", chip.erasesize);
    return 0;
}

// start is relative to the partition and is checked in 64 bits so start+len cannot wrap. For
// example, start 0xFFFFF000 with len 0x2000 sums to 0x100001000, which is past any size, so
// EINVAL.
long Range(kdflash::Flash& f, kdflash::Part& p, unsigned long request, const unsigned char* arg)
{
    uint32_t start = kd_get_le32(arg);
    uint32_t len = kd_get_le32(arg + 4);
    if (uint64_t(start) + len > p.size) {
        return Fail(EINVAL);
    }
    uint64_t from = uint64_t(p.start) + start;
    // Erase needs both start and len to be multiples of erasesize. With erasesize 65536, start
    // 65536 and len 131072 pass, but start 4096 fails. Any locked byte in the range gives EROFS,
    // and erased bytes become 0xFF.
    if (request == kMemErase) {
        if (start % f.chip.erasesize != 0 || len % f.chip.erasesize != 0) {
            return Fail(EINVAL);
        }
        if (f.chip.Locked(from, len)) {
            return Fail(EROFS);
        }
        return f.Fill(from, len, 0xFF) ? 0 : Fail(EIO);
    }
    // Lock and unlock need no alignment here.
    f.chip.SetLock(from, len, request == kMemLock);
    f.LocksChanged();
    return 0;
}

// Unlike Range, start here is an absolute chip offset. The window must be non-empty, erase-aligned
// and inside the chip before MoveWindow moves partition dev.
long Partition(kdflash::Flash& f, int dev, const unsigned char* arg)
{
    uint32_t start = kd_get_le32(arg);
    uint32_t size = kd_get_le32(arg + 4);
    const uint32_t eb = f.chip.erasesize;
    if (size == 0 || uint64_t(start) + size > f.chip.size || start % eb != 0 || size % eb != 0) {
        return Fail(EINVAL);
    }
    f.MoveWindow(dev, start, size);
    return 0;
}

// Walks the directory partition in 256-byte entries and stops at an entry whose first byte is 0xFF
// or at the partition's end. The first case-insensitive name match gets base, size and dataLen
// written at entry offsets 16, 24 and 32. An empty requested name never matches, which gives
// ENOENT.
long Fis(kdflash::Flash& f, const unsigned char* arg)
{
    uint32_t base = kd_get_le32(arg + 16);
    uint32_t size = kd_get_le32(arg + 20);
    uint32_t dataLen = kd_get_le32(arg + 24);
    if (f.chip.fis < 0 || f.chip.fis >= kdflash::kMaxParts || !f.chip.part[f.chip.fis].present) {
        return Fail(ENODEV);
    }
    const kdflash::Part& dir = f.chip.part[f.chip.fis];
    // The 17th byte stays zero so a full 16-byte name is still terminated for strcasecmp.
    char want[17] = {};
    memcpy(want, arg, 16);
    for (uint32_t off = 0; off + 256 <= dir.size; off += 256) {
        unsigned char entry[256];
        if (!f.ReadImage(uint64_t(dir.start) + off, entry, sizeof entry)) {
            return Fail(EIO);
        }
        if (entry[0] == 0xFF) {
            break;
        }
        char name[17] = {};
        memcpy(name, entry, 16);
        if (want[0] == '\0' || strcasecmp(name, want) != 0) {
            continue;
        }
        kd_put_le32(entry + 16, base);
        kd_put_le32(entry + 24, size);
        kd_put_le32(entry + 32, dataLen);
        return f.WriteImage(uint64_t(dir.start) + off, entry, sizeof entry) ? 0 : Fail(EIO);
    }
    return Fail(ENOENT);
}

long Mtd(KdCall& c, int /*fd*/, unsigned long request, void* argp)
{
    c.request = RequestName(request);
    const int dev = kdflash::DevNumber(c.path.c_str());
    if (argp == nullptr) {
        return Fail(EFAULT);
    }
    auto* arg = static_cast<unsigned char*>(argp);
    // Describe runs before kd_fault so fault rules and the record can match on the argument's
    // fields. A failed fault check returns before the flash is opened.
    Describe(c, request, arg);
    if (int err = kd_fault(c)) {
        return Fail(err);
    }
    kdflash::Flash f;
    if (!f.Open() || !f.chip.part[dev].present) {
        return Fail(ENODEV);
    }
    // Sync first, so handlers see changes written straight to the file by writers the double does
    // not see.
    if (!f.Sync()) {
        return Fail(EIO);
    }
    kdflash::Part& p = f.chip.part[dev];
    long r;
    switch (request) {
    case kMemGetInfo:
        r = Info(c, p, f.chip, arg);
        break;
    case kMemErase:
    case kMemLock:
    case kMemUnlock:
        r = Range(f, p, request, arg);
        break;
    case kPartition:
        r = Partition(f, dev, arg);
        break;
    default:
        r = Fis(f, arg);
        break;
    }
    // errno is saved around Flush. A flush failure turns only a successful result into EIO, and a
    // failed handler keeps its own errno.
    int err = errno;
    if (!f.Flush() && r == 0) {
        return Fail(EIO);
    }
    errno = err;
    return r;
}

__attribute__((constructor)) void Register() { kd_register_ioctl(IsMtd, Mtd); }

}  // namespace
