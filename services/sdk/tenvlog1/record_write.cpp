#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "qvx/io.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"

namespace {

using namespace qvx::eventlog;

struct Ring {
    int fd;
    int64_t size;  // of the file: records are read only below it
    int64_t first;
    int64_t end;
    int64_t max;
};

// Where the record goes, and the message for a failure to write it there.
struct Place {
    int64_t at;  // kRecordReadFailed, kRecordCorrupt, or the offset
    const char* failure;
};

int WriteAt(int fd, int64_t off, const void* data, int count)
{
    if (lseek(fd, off, SEEK_SET) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return TENVLogWriteByte(fd, data, count);
}

int WriteMarker(Ring& r, const char* failure)
{
    const unsigned char zero[2] = {0, 0};
    if (WriteAt(r.fd, r.end, zero, sizeof(zero)) != 0) {
        syslog(LOG_ERR, "%s", failure);
        return -1;
    }
    r.size = std::max(r.size, r.end + 2);
    return 0;
}

// On a full volume it is a write that grows the file that fails: the file
// is grown first to upTo, the furthest byte this write may reach, so that no
// record is dropped for one that then cannot land. The bytes grown lie past
// every range the header describes; a failure cuts them off again.
int Reserve(const Ring& r, int64_t upTo)
{
    if (upTo <= r.size) {
        return 0;
    }
    const std::vector<unsigned char> zeros(static_cast<size_t>(upTo - r.size));
    if (WriteAt(r.fd, r.size, zeros.data(), static_cast<int>(zeros.size())) == 0) {
        return 0;
    }
    if (ftruncate(r.fd, r.size) != 0) {
        TLIBC_LOG_ERR("cutting the log back to %lld bytes failed, errno=%d/%m", static_cast<long long>(r.size), errno);
    }
    return -1;
}

// The live records run from 16 to r.end (a marker now stands at r.end):
// drops the oldest until the record fits at 16 with a byte to spare, so
// that the new end stays below first. A ring emptied so starts again at 16
// before the record is written there: the header never describes bytes the
// record runs across, and a kill at any write leaves one that walks. End
// goes to 16 first, while first still stands at the marker (wrapped, with
// nothing behind the marker), then first; the record's own end is stored
// only once it is written.
int64_t DropFromStart(Ring& r, int64_t len)
{
    while (r.first < r.end && r.first - TENV_LOG_HEAD_SIZE <= len) {
        int64_t n = RecordLengthAt(r.fd, r.first, r.end, r.size);
        if (n <= 0) {
            return n == 0 ? kRecordCorrupt : n;
        }
        r.first += n;
        if (LOGIHeadFirstSet(r.fd, static_cast<uint32_t>(r.first)) != 0) {
            return kRecordReadFailed;
        }
    }
    if (r.first >= r.end) {
        r.first = r.end = TENV_LOG_HEAD_SIZE;
        if (LOGIHeadEndSet(r.fd, TENV_LOG_HEAD_SIZE) != 0 || LOGIHeadFirstSet(r.fd, TENV_LOG_HEAD_SIZE) != 0) {
            return kRecordReadFailed;
        }
    }
    return TENV_LOG_HEAD_SIZE;
}

// Makes room for a record of len bytes, dropping the oldest records.
// Offsets are signed 64-bit: an end above a lowered maximum wraps.
Place MakeRoom(Ring& r, int64_t len)
{
    if (r.end >= r.first) {
        if (r.max - r.end - 2 >= len) {
            return {r.end, "sdk/tenvlog1.c : line 335"};
        }
        if (Reserve(r, std::max(r.end + 2, TENV_LOG_HEAD_SIZE + len)) != 0 ||
            WriteMarker(r, "sdk/tenvlog1.c : lline 349") != 0) {
            return {kRecordReadFailed, nullptr};
        }
        return {DropFromStart(r, len), "sdk/tenvlog1.c : line 371"};
    }
    // Wrapped: the live records run from first to the marker, then from 16
    // to end; the gap between end and first is free. A record that grows the
    // file lands at end once every record behind it is gone, or else at 16.
    if (r.first - r.end <= len) {
        const bool fitsAtEnd = r.max - r.end - 2 >= len;
        if (Reserve(r, fitsAtEnd ? r.end + len : std::max(r.end + 2, TENV_LOG_HEAD_SIZE + len)) != 0) {
            return {kRecordReadFailed, nullptr};
        }
    }
    while (r.first - r.end <= len) {
        int64_t n = RecordLengthAt(r.fd, r.first, r.size, r.size);
        if (n < 0) {
            return {n, nullptr};
        }
        if (n == 0) {
            // Every record behind end is gone: what is left runs from 16 to end.
            if (r.max - r.end - 2 >= len) {
                r.first = TENV_LOG_HEAD_SIZE;
                if (LOGIHeadFirstSet(r.fd, TENV_LOG_HEAD_SIZE) != 0) {
                    return {kRecordReadFailed, nullptr};
                }
                return {r.end, "sdk/tenvlog1.c : lline 432"};
            }
            if (WriteMarker(r, "sdk/tenvlog1.c : lline 410") != 0) {
                return {kRecordReadFailed, nullptr};
            }
            r.first = TENV_LOG_HEAD_SIZE;
            return {DropFromStart(r, len), "sdk/tenvlog1.c : lline 432"};
        }
        r.first += n;
        if (LOGIHeadFirstSet(r.fd, static_cast<uint32_t>(r.first)) != 0) {
            return {kRecordReadFailed, nullptr};
        }
    }
    return {r.end, "sdk/tenvlog1.c : lline 432"};
}

}  // namespace

int LOGIRecordWrite(const char* szPath, int level, int eventCode, const char* szText1, const char* szText2,
                    const char* szText3, const char* szText4)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    unsigned char* raw = nullptr;
    int len = LOGIRecordCompose(&raw, level, eventCode, szText1, szText2, szText3, szText4);
    qvx::Malloced<unsigned char> rec(raw);
    if (len == 0) {
        return -1;
    }
    // A record must fit the ring beside the header and an end marker, or
    // every write would drop all the others and still find no room.
    int64_t max = MaxSize();
    if (len > max - TENV_LOG_HEAD_SIZE - 2) {
        TLIBC_LOG_ERR("event record of %d bytes does not fit the log %s of %lld bytes", len, szPath,
                      static_cast<long long>(max));
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    qvx::Fd fd = OpenLocked(szPath, O_RDWR | O_CREAT);
    if (!fd) {
        syslog(LOG_ERR, "logfile %s open error while writing!", szPath);
        return -1;
    }
    if (LOGIHeadCheck(fd.get()) != 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        return -1;
    }
    Ring r{fd.get(), st.st_size, LOGIHeadFirstGet(fd.get()), LOGIHeadEndGet(fd.get()), max};
    // A header that cannot be read, or whose range no reader can walk
    // (damaged, or left so by a writer killed halfway), would have every
    // later record stored where no reader finds it: the ring starts afresh.
    const int64_t walks = r.first < 0 || r.end < 0 ? kRecordCorrupt : RingWalks(r.fd, r.first, r.end, r.size);
    if (walks == kRecordReadFailed) {
        return -1;
    }
    Place place = walks == kRecordCorrupt ? Place{kRecordCorrupt, nullptr} : MakeRoom(r, len);
    if (place.at == kRecordCorrupt) {
        // A length that cannot be a record: the ring is not one we know.
        TLIBC_LOG_ERR("logfile %s is damaged, starting it afresh", szPath);
        if (ResetRing(fd.get()) != 0) {
            return -1;
        }
        place = {TENV_LOG_HEAD_SIZE, "sdk/tenvlog1.c : line 335"};
    }
    if (place.at < 0) {
        return -1;
    }
    if (WriteAt(fd.get(), place.at, rec.get(), len) != 0) {
        syslog(LOG_ERR, "%s", place.failure);
        return -1;
    }
    if (LOGIHeadEndSet(fd.get(), static_cast<uint32_t>(place.at + len)) != 0) {
        return -1;
    }
    // The mode goes on the file written, never on whatever the name holds now.
    fchmod(fd.get(), 0600);
    flock(fd.get(), LOCK_UN);
    if (fd.close() != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}
