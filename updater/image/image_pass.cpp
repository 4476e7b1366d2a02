/*
 * Runs one pass of an image over a flash device in fixed chunks, either writing the source to the
 * device or reading the device back and comparing. ImagePassPath opens the source by path and
 * hands its descriptor to ImagePass. ImagePass reads the source with pread at the running offset,
 * so the descriptor's own position is neither used nor moved, while the device advances
 * sequentially from its start.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "qvx/raii.h"
#include "image_util.h"
#include "updater/image.h"

namespace qvx::image {

namespace {

// Descriptor 0 is a valid one when standard input was closed: only -1 failed.
qvx::Fd OpenLogged(const char* func, const char* path, int flags)
{
    qvx::Fd fd(open(path, flags));
    if (!fd) {
        syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, func, path, errno,
               strerror(errno));
    }
    return fd;
}

// Empty, and logged, when malloc fails; callers have already made sure through BadArguments that
// chunkSize is positive.
qvx::Malloced<char> Allocate(const char* func, int chunkSize)
{
    qvx::Malloced<char> buf(static_cast<char*>(malloc(size_t(chunkSize))));
    if (!buf) {
        syslog(LOG_ERR, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", __FILE_NAME__, __LINE__, func, ssize_t(chunkSize),
               errno, strerror(errno));
    }
    return buf;
}

void LogReadError(const char* func, const char* path)
{
    syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, func, path, errno,
           strerror(errno));
}

}  // namespace

namespace {

// A zero length is accepted only for kPrefix, where the loop stops at once with done equal to 0; a
// whole-file image of 0 bytes is refused.
bool BadArguments(const char* pszDevice, int64_t llExpected, int chunkSize, Source source)
{
    return pszDevice == nullptr || chunkSize <= 0 || llExpected < 0 ||
           (llExpected == 0 && source == Source::kWholeFile);
}

// The routine a pass belongs to, for its messages.
const char* PassName(Pass pass)
{
    switch (pass) {
    case Pass::kWrite:
        return "UPDTCopyFile";
    case Pass::kRestore:
        return "UPDTRollBack";
    default:
        return "UPDTVerifyFile";
    }
}

// kWrite and kRestore write the device; kVerify and kRecheck read it back and compare.
bool Writes(Pass pass) { return pass == Pass::kWrite || pass == Pass::kRestore; }

}  // namespace

int ImagePassPath(Pass pass, const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize,
                  Source source)
{
    const char* func = PassName(pass);
    if (pszSrc == nullptr || BadArguments(pszDevice, llExpected, chunkSize, source)) {
        return -1;
    }
    // O_NONBLOCK lets opening a FIFO return instead of waiting for a writer.
    qvx::Fd src = OpenLogged(func, pszSrc, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!src) {
        return -1;
    }
    return ImagePass(pass, src.get(), pszSrc, pszDevice, llExpected, chunkSize, source);
}

int ImagePass(Pass pass, int srcFd, const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize,
              Source source)
{
    const char* func = PassName(pass);
    if (srcFd < 0 || BadArguments(pszDevice, llExpected, chunkSize, source)) {
        return -1;
    }
    // Write-only for writing passes, read-only otherwise; the device's own offset starts at 0 and
    // moves with each write or read, keeping it in step with done.
    qvx::Fd dev = OpenLogged(func, pszDevice, (Writes(pass) ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (!dev) {
        return -1;
    }
    qvx::Malloced<char> data = Allocate(func, chunkSize);
    qvx::Malloced<char> back = !Writes(pass) ? Allocate(func, chunkSize) : qvx::Malloced<char>();
    if (!data || (!Writes(pass) && !back)) {
        return -1;
    }
    int64_t done = 0;
    for (;;) {
        size_t want = size_t(chunkSize);
        if (source == Source::kPrefix) {
            // With chunkSize 65536 and llExpected 100000, the chunks are 65536 then 34464, then
            // want is 0 and the loop ends without reading past the prefix.
            want = size_t(std::min<int64_t>(chunkSize, llExpected - done));
            if (want == 0) {
                break;
            }
        }
        // Cleared so that the final short-read message shows no errno left from an earlier call
        // when the source simply ended.
        errno = 0;
        // From the source's start whatever an earlier pass left: every pass
        // reads the one descriptor the plan checked.
        ssize_t n = pread(srcFd, data.get(), want, done);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            LogReadError(func, pszSrc);
            return -1;
        }
        if (Writes(pass)) {
            if (write(dev.get(), data.get(), size_t(n)) != n) {
                syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", __FILE_NAME__, __LINE__, func, pszDevice,
                       errno, strerror(errno));
                return -1;
            }
        } else {
            if (read(dev.get(), back.get(), size_t(n)) != n) {
                LogReadError(func, pszDevice);
                return -1;
            }
            if (memcmp(data.get(), back.get(), size_t(n)) != 0) {
                // The offset logged is the start of the differing chunk, not of the first
                // differing byte.
                syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%lld", __FILE_NAME__, __LINE__,
                       func, pszSrc, pszDevice, (long long)done);
                return -1;
            }
        }
        done += n;
        // Only kWrite and kVerify advance the shared counter; ReportProgress turns it into the
        // stage's 60 to 100.
        if (pass == Pass::kWrite || pass == Pass::kVerify) {
            gProgressDone += uint64_t(n);
            ReportProgress();
        }
    }
    // Under kWholeFile, a 100-byte source fails here against llExpected 120, and so does a
    // 130-byte one; under kPrefix only a short source can fail.
    if (done != llExpected) {
        syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", __FILE_NAME__,
               __LINE__, func, pszSrc, (long long)done, (long long)llExpected, errno, strerror(errno));
        return -1;
    }
    return 0;
}

}  // namespace qvx::image
