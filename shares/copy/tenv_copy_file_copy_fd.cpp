// Copying the bytes of one open file into another through one buffer.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "shares/copy.h"

namespace {

// The bytes a piece of a block carries (see below).
constexpr size_t kPiece = 128 * 1024;

int ReadCode(int err)
{
    switch (err) {
    case EIO:
    case EBADF:
        return TENV_ERR_COPY_IO;
    case EFAULT:
        return TLIBC_ERR_PERM;
    default:
        TLIBC_LOG_ERR("Unable to readfile, errno=%d(%s)", err, strerror(err));
        return TLIBC_ERR_OPERATION;
    }
}

int WriteCode(int err)
{
    switch (err) {
    case 0:  // the file system took nothing more
        return TENV_ERR_COPY_FAILED;
    case EIO:
    case EBADF:
        return TENV_ERR_COPY_IO;
    case EFAULT:
        return TLIBC_ERR_PERM;
    case ENOSPC:
        return TLIBC_ERR_DISK_FULL;
    case EDQUOT:
        return TENV_ERR_QUOTA;
    default:
        TLIBC_LOG_ERR("Unable to writefile, errno=%d(%s)", err, strerror(err));
        return TLIBC_ERR_OPERATION;
    }
}

}  // namespace

int TENVCopyFileCopyFd(int fdSrc, int fdDst, uint64_t cbCount, TENV_COPY_PROGRESS_CB pfnProgress,
                       TENV_COPY_CANCEL_CB pfnCancel)
{
    TLIBC_CHECK_ARG(fdSrc >= 0 && fdDst >= 0, -1);
    // A block of up to 8 MiB passes in pieces, each written while it is still
    // in the processor's cache: a whole block read at once goes out to memory
    // and back before it is written, which costs a large file several times
    // the copy itself. The buffer holds one piece; a small file needs no more
    // than its size, so the many small files of a tree cost no large mapping.
    const size_t cbBuf = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(cbCount, kPiece)));
    qvx::Malloced<char> buf(static_cast<char*>(malloc(cbBuf)));
    if (!buf) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    uint64_t cbDone = 0;
    bool atEnd = false;
    while (cbDone < cbCount && !atEnd) {
        if (pfnCancel != nullptr && pfnCancel() != 0) {
            return TLIBC_ERR_SET(TENV_ERR_COPY_CANCELLED), -1;
        }
        const uint64_t want = std::min<uint64_t>(TENV_COPY_BUF_SIZE, cbCount - cbDone);
        uint64_t cbBlock = 0;
        while (cbBlock < want) {
            const ssize_t n = read(fdSrc, buf.get(), static_cast<size_t>(std::min<uint64_t>(cbBuf, want - cbBlock)));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return TLIBC_ERR_SET(ReadCode(errno)), -1;
            }
            if (n == 0) {
                atEnd = true;  // the file got shorter since it was measured
                break;
            }
            errno = 0;
            if (!qvx::WriteAll(fdDst, buf.get(), static_cast<size_t>(n))) {
                return TLIBC_ERR_SET(WriteCode(errno)), -1;
            }
            cbBlock += static_cast<uint64_t>(n);
        }
        if (cbBlock == 0) {
            break;
        }
        cbDone += cbBlock;
        if (pfnProgress != nullptr) {
            pfnProgress(cbBlock, cbDone);
        }
    }
    return 0;
}
