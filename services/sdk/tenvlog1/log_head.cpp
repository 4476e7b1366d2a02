#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/le.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"

namespace {

int64_t GetField(int fd, off_t off)
{
    unsigned char b[4];
    if (!qvx::ReadAllAt(fd, b, sizeof(b), off)) {
        return -1;
    }
    return qvx::le::Get32(b);
}

int SetField(int fd, off_t off, uint32_t value)
{
    unsigned char b[4];
    qvx::le::Put32(b, value);
    if (lseek(fd, off, SEEK_SET) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return TENVLogWriteByte(fd, b, sizeof(b));
}

int Sync(int fd)
{
    if (fsync(fd) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}

}  // namespace

namespace qvx::eventlog {

int ResetRing(int fd)
{
    unsigned char head[TENV_LOG_HEAD_SIZE] = {'T', 'E', 'N', 'V'};
    le::Put32(head + TENV_LOG_FIRST_OFF, TENV_LOG_HEAD_SIZE);
    le::Put32(head + TENV_LOG_END_OFF, TENV_LOG_HEAD_SIZE);
    // Cut behind the header: bytes of the old contents would otherwise look
    // like records to a later check of lengths against the file's size.
    if (ftruncate(fd, TENV_LOG_HEAD_SIZE) != 0 || lseek(fd, 0, SEEK_SET) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return TENVLogWriteByte(fd, head, sizeof(head));
}

namespace {

// The two bytes at off of a ring judged as a record length, as
// RecordLengthAt says.
int64_t LengthOf(const unsigned char b[2], int64_t off, int64_t limit)
{
    const int64_t len = le::Get16(b);
    if (len != 0 && (len < TENV_LOG_REC_HEAD_SIZE || off + len > limit)) {
        return kRecordCorrupt;
    }
    return len;
}

}  // namespace

int64_t RecordLengthAt(int fd, int64_t off, int64_t limit, int64_t fileSize)
{
    if (off < TENV_LOG_HEAD_SIZE || off + 2 > fileSize) {
        return kRecordCorrupt;
    }
    unsigned char b[2];
    if (!ReadAllAt(fd, b, sizeof(b), off)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return kRecordReadFailed;
    }
    return LengthOf(b, off, limit);
}

int64_t RingWalks(int fd, int64_t first, int64_t end, int64_t fileSize)
{
    // The lengths are read through a window that moves along with the walk:
    // a read per block rather than per record, and never more of the file in
    // memory than one block, however large a damaged file is.
    constexpr int64_t kWindow = 64 * 1024;
    std::vector<unsigned char> window(kWindow);
    int64_t from = 0;
    int64_t got = 0;
    auto lengthAt = [&](int64_t off, int64_t limit) -> int64_t {
        if (off < TENV_LOG_HEAD_SIZE || off + 2 > fileSize) {
            return kRecordCorrupt;
        }
        if (off < from || off + 2 > from + got) {
            from = off;
            got = std::min(kWindow, fileSize - off);
            if (!ReadAllAt(fd, window.data(), static_cast<size_t>(got), off)) {
                got = 0;
                TLIBC_ERR_SET(TLIBC_ERR_READ);
                return kRecordReadFailed;
            }
        }
        return LengthOf(&window[static_cast<size_t>(off - from)], off, limit);
    };
    int64_t off = first;
    if (end < first) {
        for (int64_t n; (n = lengthAt(off, fileSize)) != 0; off += n) {
            if (n < 0) {
                return n;
            }
        }
        off = TENV_LOG_HEAD_SIZE;
    }
    while (off < end) {
        const int64_t n = lengthAt(off, end);
        if (n == kRecordReadFailed) {
            return n;
        }
        if (n <= 0) {
            return kRecordCorrupt;
        }
        off += n;
    }
    return off == end ? 0 : int64_t{kRecordCorrupt};
}

}  // namespace qvx::eventlog

int LOGIHeadCheck(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return -1;
    }
    unsigned char head[TENV_LOG_HEAD_SIZE];
    bool known =
        st.st_size >= TENV_LOG_HEAD_SIZE && qvx::ReadAllAt(fd, head, sizeof(head), 0) && memcmp(head, "TENV", 4) == 0;
    if (known) {
        // Offsets outside the ring would send the writer past the file.
        int64_t first = qvx::le::Get32(head + TENV_LOG_FIRST_OFF);
        int64_t end = qvx::le::Get32(head + TENV_LOG_END_OFF);
        known = first >= TENV_LOG_HEAD_SIZE && first <= st.st_size && end >= TENV_LOG_HEAD_SIZE && end <= st.st_size;
    }
    return known ? 0 : qvx::eventlog::ResetRing(fd);
}

int64_t LOGIHeadFirstGet(int fd) { return GetField(fd, TENV_LOG_FIRST_OFF); }

int64_t LOGIHeadEndGet(int fd) { return GetField(fd, TENV_LOG_END_OFF); }

int LOGIHeadFirstSet(int fd, uint32_t first) { return SetField(fd, TENV_LOG_FIRST_OFF, first) == 0 ? Sync(fd) : -1; }

int LOGIHeadEndSet(int fd, uint32_t end) { return Sync(fd) == 0 ? SetField(fd, TENV_LOG_END_OFF, end) : -1; }
