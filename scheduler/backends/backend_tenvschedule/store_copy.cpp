#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"
#include "qvx/remove_tree.h"
#include "qvx/replace_file.h"
#include "qvx/rewrite.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

// The lines of a store file: the run-time copy only as StoreRunOpen takes
// it (anything else is missing: 0x0900), the others as they are. false with
// the code set.
bool OpenLines(const char* src, Fd* fd, conf::LineSource* lines)
{
    struct stat st {};
    const Opened r = strcmp(src, TENV_SCHED_STORE_RUN) == 0 ? StoreRunOpen(fd, &st)
                                                            : OpenRegular(src, O_RDONLY, Trust::kAny, fd, &st);
    if (r != Opened::kOk) {
        if (r == Opened::kAbsent) {
            TLIBC_LOG_ERR("%s is missing", src);
        }
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    lines->Attach(fd->get(), st.st_size);
    return true;
}

// Writes the lines of src to out; false with the code set when src cannot be
// opened or read.
template <class Sink>
bool CopyLines(const char* src, Sink& out)
{
    Fd fd;
    conf::LineSource lines;
    if (!OpenLines(src, &fd, &lines)) {
        return false;
    }
    while (lines.Next()) {
        out.Write(lines.view());
    }
    if (lines.Failed()) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return false;
    }
    return true;
}

}  // namespace

Opened StoreRunOpen(Fd* fd, struct stat* st)
{
    // A name in /tmp that any user may make first, after every boot: only
    // root's own file is the store's copy.
    return OpenRegular(TENV_SCHED_STORE_RUN, O_RDONLY, Trust::kRootOnly, fd, st);
}

bool StoreRunMissing()
{
    Fd fd;
    return StoreRunOpen(&fd) != Opened::kOk && TLIBCFileExist(TENV_SCHED_STORE);
}

int StoreRunReplace()
{
    struct stat st {};
    if (lstat(TENV_SCHED_STORE_RUN, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        // A rename replaces a file or a link, but the copy's writer will not
        // take a FIFO, socket or device at the name, and no rename replaces
        // a folder a user made there (with anything in it): it goes first,
        // never through a link nor onto another mount.
        const bool gone = S_ISDIR(st.st_mode) ? RemoveTree(TENV_SCHED_STORE_RUN) : unlink(TENV_SCHED_STORE_RUN) == 0;
        if (!gone && errno != ENOENT) {
            TLIBC_LOG_ERR("cannot remove %s, errno=%d/%m", TENV_SCHED_STORE_RUN, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        TLIBC_LOG_ERR("removed %s: not the task store's copy", TENV_SCHED_STORE_RUN);
    }
    if (!TLIBCFileExist(TENV_SCHED_STORE)) {
        return 0;
    }
    return StoreCopyOver(TENV_SCHED_STORE, TENV_SCHED_STORE_RUN);
}

int StoreCopyOver(const char* src, const char* dst)
{
    if (ReplaceFile(dst, [src](FileSink& out) { return CopyLines(src, out); }) != 0) {
        TLIBC_LOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", src, dst, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int StoreCopyInto(const char* src, int fd)
{
    conf::Writer out;
    out.Attach(fd, conf::LineSource::kBlock);
    if (!CopyLines(src, out)) {
        return -1;
    }
    return out.Flush() ? 0 : (TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1);
}

int StoreSame(const char* a, const char* b)
{
    if (!TLIBCFileExist(b)) {
        return 0;
    }
    Fd xFd;
    Fd yFd;
    conf::LineSource x;
    conf::LineSource y;
    if (!OpenLines(a, &xFd, &x) || !OpenLines(b, &yFd, &y)) {
        return -1;
    }
    bool same = true;
    for (;;) {
        const bool more = x.Next();
        if (more != y.Next() || (more && x.view() != y.view())) {
            same = false;
            break;
        }
        if (!more) {
            break;
        }
    }
    if (x.Failed() || y.Failed()) {
        TLIBC_LOG_ERR("reading %s or %s failed", a, b);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return same ? 1 : 0;
}

}  // namespace qvx::sched
