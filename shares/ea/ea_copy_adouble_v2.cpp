// Writing an AppleDouble companion for another place: the Finder information
// and the resource fork of the source, in the one layout this system writes
// (count 2, the Finder information at 50, the fork at 82). Whatever fails
// leaves no half-written destination behind.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "shares/ea.h"

namespace {

constexpr size_t kChunk = 16384;
constexpr uint32_t kFinderId = 9, kForkId = 2;
constexpr uint32_t kFinderLen = 32, kFinderAt = 50, kForkAt = 82;

// Maps errno to a reason: EIO gives -13, ENOSPC gives -9, and anything else gives -5.
int WriteReason(int err) { return err == EIO ? -13 : err == ENOSPC ? -9 : -5; }

// Checks the destination's last component from its third character on. For example, "._Icon\r" in
// any case gives -32, and a name holding any listed character gives -33; a name of two characters
// or fewer passes.
int NameCheck(const char* szDst)
{
    std::string dir, name;
    ea::SplitPath(szDst, &dir, &name);
    const std::string rest = name.size() > 2 ? name.substr(2) : std::string();
    if (strcasecmp(rest.c_str(), "Icon\r") == 0) {
        return -32;
    }
    return rest.find_first_of("\\/:*?\"><|\r\n") != std::string::npos ? -33 : 0;
}

// An entry's id may appear more than once in the table; the later descriptor overwrites the
// earlier one.
struct Entry {
    bool found = false;
    uint32_t offset = 0, length = 0;
};

// Writes the normalised companion; a negative reason on failure.
int Normalise(int src, uint64_t size, const unsigned char* head, int dst, const char* szSrc, const char* szDst)
{
    const uint16_t count = ea::Get16(head + 24);
    // The table starts at byte 26, with 12 bytes per entry. With a count of 2 it ends at byte 50,
    // which must not exceed the size; 64-bit arithmetic keeps a count of 65535 from wrapping.
    if (26 + 12 * uint64_t{count} > size) {
        return -5;
    }
    // A count of 0 gives an empty table, and nothing is read.
    std::vector<unsigned char> table(12 * size_t{count});
    if (!table.empty() && !ea::ReadAt(src, table.data(), table.size(), 26)) {
        syslog(LOG_ERR, "%s:%d(%s) failed to read %s, reason=%s.\n", __FILE_NAME__, __LINE__, "EACopyAdoubleV2", szSrc,
               strerror(errno));
        return errno == EIO ? -13 : -5;
    }
    Entry finder, fork;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* e = table.data() + 12 * i;
        Entry* slot = ea::Get32(e) == kFinderId ? &finder : ea::Get32(e) == kForkId ? &fork : nullptr;
        if (slot == nullptr) {
            continue;
        }
        *slot = {true, ea::Get32(e + 4), ea::Get32(e + 8)};
        // The descriptors come from a client: each must lie inside the file.
        if (uint64_t{slot->offset} + slot->length > size) {
            return -5;
        }
    }
    // Another count is refused only when a Finder or fork entry was found. A table with neither
    // passes and yields a zero fork length and zeroed Finder information.
    if (count != 2 && (finder.found || fork.found)) {
        return -5;
    }
    // Magic, version and filler come from the source; the two-entry table is fixed; bytes 50 to 81
    // hold the Finder information.
    unsigned char out[kForkAt] = {};
    memcpy(out, head, 24);
    ea::Put16(out + 24, 2);
    ea::Put32(out + 26, kFinderId);
    ea::Put32(out + 30, kFinderAt);
    ea::Put32(out + 34, kFinderLen);
    ea::Put32(out + 38, kForkId);
    ea::Put32(out + 42, kForkAt);
    ea::Put32(out + 46, fork.length);
    // The Finder information is capped at 32 bytes. A 20-byte one fills bytes 50 to 69 and leaves
    // 70 to 81 zero.
    const uint32_t finderLen = finder.length < kFinderLen ? finder.length : kFinderLen;
    if (finderLen > 0 && !ea::ReadAt(src, out + kFinderAt, finderLen, finder.offset)) {
        return errno == EIO ? -13 : -5;
    }
    if (!ea::WriteAt(dst, out, sizeof out, 0)) {
        syslog(LOG_ERR, "%s:%d(%s) failed to write %s, reason=%s.\n", __FILE_NAME__, __LINE__, "EACopyAdoubleV2", szDst,
               strerror(errno));
        return WriteReason(errno);
    }
    std::vector<unsigned char> buf(kChunk);
    // The fork is copied in 16384-byte chunks to 82 plus done. For example, 40000 bytes go as
    // 16384, 16384 and 7232.
    for (uint32_t done = 0; done < fork.length;) {
        const uint32_t n = fork.length - done < kChunk ? fork.length - done : static_cast<uint32_t>(kChunk);
        if (!ea::ReadAt(src, buf.data(), n, uint64_t{fork.offset} + done)) {
            syslog(LOG_ERR, "%s:%d(%s) failed to read %s, cRead=%d, cToRead=%d, reason=%s.\n", __FILE_NAME__, __LINE__,
                   "EACopyAdoubleV2", szSrc, static_cast<int>(done), static_cast<int>(n), strerror(errno));
            return errno == EIO ? -13 : -5;
        }
        if (!ea::WriteAt(dst, buf.data(), n, uint64_t{kForkAt} + done)) {
            syslog(LOG_ERR, "%s:%d(%s) failed to write to %s, reason=%s.\n", __FILE_NAME__, __LINE__, "EACopyAdoubleV2",
                   szDst, strerror(errno));
            return WriteReason(errno);
        }
        done += n;
    }
    return 0;
}

}  // namespace

// Modes 0 and 3 check the destination's name first. Modes 2 and 3 copy the companion as it is;
// modes 0 and 1 normalise it.
int EACopyAdoubleV2(const char* szSrc, const char* szDst, int mode)
{
    TLIBC_CHECK_ARG(nullptr != szSrc, -1);
    TLIBC_CHECK_ARG(nullptr != szDst, -1);
    TLIBC_CHECK_ARG(mode >= 0 && mode <= 3, -1);
    if (mode == 0 || mode == 3) {
        if (const int bad = NameCheck(szDst)) {
            return bad;
        }
    }
    if (mode == 2 || mode == 3) {
        return ea::CopyOnto(szSrc, szDst) ? 0 : -1;
    }
    // The source lies in a folder any user of the share writes to: read
    // only as a companion is, never through a link nor waiting on a FIFO.
    std::string srcName;
    const qvx::Dir srcDir = ea::ParentFolder(szSrc, &srcName);
    struct stat st;
    const qvx::Fd src = srcDir ? ea::OpenCompanion(dirfd(srcDir.get()), srcName.c_str(), &st) : qvx::Fd();
    // A source that does not exist has nothing to copy and counts as success.
    if (!src) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("failed to open %s, reason=%s.\n", szSrc, strerror(errno));
        return -2;
    }
    // An empty source writes nothing at all.
    if (st.st_size == 0) {
        return 0;
    }
    unsigned char head[26];
    if (!ea::ReadAt(src.get(), head, sizeof head, 0)) {
        const int err = errno;
        TLIBC_LOG_ERR("failed to read %s, reason=%s.\n", szSrc, strerror(err));
        return err == EIO ? -13 : -5;
    }
    const uint32_t version = ea::Get32(head + 4);
    if (version == 0x00010000) {
        TLIBC_LOG_ERR("Apple double v1 doens't support now");
        return -1;
    }
    if (version != TENV_EAS_VERSION) {
        return -1;
    }
    // A count of 13 is copied byte for byte with mode 0777 instead of being normalised.
    if (ea::Get16(head + 24) == 13) {
        std::string dstName;
        const qvx::Dir dstDir = ea::ParentFolder(szDst, &dstName);
        return dstDir && ea::CopyOnto(src.get(), st, dirfd(dstDir.get()), dstName.c_str(), 0777) ? 0 : -1;
    }
    // Written whole beside its name and renamed over it: a failure part-way
    // leaves what stood at the name as it was, and never writes through a
    // link planted there.
    int ret = 0;
    // ret keeps Normalise's own reason. Only a failure in WriteWhole outside the callback, while
    // ret is still 0, is mapped from errno to -13, -9 or -2.
    if (!ea::WriteWhole(szDst, 0777, nullptr,
                        [&](int dst) {
                            ret = Normalise(src.get(), static_cast<uint64_t>(st.st_size), head, dst, szSrc, szDst);
                            // The mode is set on the copy's descriptor before the rename; a
                            // failure gives -13 on EIO and -14 otherwise.
                            if (ret == 0 && fchmod(dst, 0777) != 0) {
                                ret = errno == EIO ? -13 : -14;
                            }
                            return ret == 0;
                        }) &&
        ret == 0) {
        syslog(LOG_ERR, "%s:%d(%s) failed to open %s, reason=%s.\n", __FILE_NAME__, __LINE__, "EACopyAdoubleV2", szDst,
               strerror(errno));
        ret = errno == EIO ? -13 : errno == ENOSPC ? -9 : -2;
    }
    return ret;
}
