// One record per change for the file-index daemon, appended to the queue of
// the share that holds the changed path.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "index_internal.h"
#include "qvx/line_value.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "shares/ea.h"
#include "shares/index.h"
#include "shares/share.h"

namespace {

constexpr int kAttempts = 16;

void PauseASecond() { sleep(1); }

qvx::shares::IndexQueuePauseFn gPause = PauseASecond;

// Files the daemon keeps for itself, and the Finder's litter, never go into
// an index.
bool Indexable(const std::string& path)
{
    static const char* const kSkipped[] = {"/@eaDir", "/" TENV_FINDEX_DB, "/" TENV_FINDEX_QUEUE, "/.TENVPPSDB",
                                           "/.DS_Store"};
    constexpr std::string_view kVolume = "/volume";
    if (path.compare(0, kVolume.size(), kVolume) != 0) {
        return false;
    }
    size_t i = kVolume.size();
    unsigned long number = 0;
    while (i < path.size() && isdigit(static_cast<unsigned char>(path[i])) != 0 && number < 1000000) {
        number = number * 10 + static_cast<unsigned long>(path[i] - '0');
        i++;
    }
    if (i == kVolume.size() || i >= path.size() || path[i] != '/') {
        return false;
    }
    if (path.size() < (number >= 10 ? 11U : 10U)) {
        return false;
    }
    for (const char* skipped : kSkipped) {
        if (path.find(skipped) != std::string::npos) {
            return false;
        }
    }
    return true;
}

// One path of a change: absolute, its share and its place in it.
struct Where {
    std::string path;
    qvx::Malloced<TENV_SHARE> share;
    std::string rel;  // behind the share folder, without a leading '/'
    bool recycled = false;
};

// 0, or the error code.
int Locate(const char* szPath, Where* w)
{
    w->path = qvx::shares::IndexAbsPath(szPath, true);
    // A line end, given or met through a link, would end the record early
    // and make the rest of the name a record of its own.
    if (qvx::HasLineEnd(szPath) || qvx::HasLineEnd(w->path)) {
        TLIBC_LOG_ERR("a path with a line end is not queued");
        return TLIBC_ERR_BAD_PARAM;
    }
    if (!Indexable(w->path)) {
        return TLIBC_ERR_BAD_PARAM;
    }
    TENV_SHARE* s = nullptr;
    const int rc = TENVShareGetByAttrStr(w->path.c_str(), TENV_SHARE_ATTR_PATH, &s);
    w->share.reset(s);
    if (rc != 0) {
        return TLIBCErrGet() != 0 ? TLIBCErrGet() : TENV_ERR_NO_SHARE;
    }
    std::string_view rest(w->path);
    rest.remove_prefix(strlen(w->share->szPath));
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    }
    w->rel = rest;
    constexpr std::string_view kRecycle = "#recycle";
    w->recycled =
        rest.substr(0, kRecycle.size()) == kRecycle && (rest.size() == kRecycle.size() || rest[kRecycle.size()] == '/');
    return 0;
}

// The queue and its twin are read this far at most: anyone may write to the
// queue (every user's client appends to it), and one made huge, or sparse,
// must not hold the call or its memory. A rebuild record further on is not
// seen, and one more is queued: the daemon rebuilds twice.
constexpr off_t kScanLimit = 4 << 20;

// A rebuild record ("R:", any case, at a line's end) in the queue or in the
// twin the daemon works on, root's own files of the companion folder.
bool RebuildQueued(int dirFd)
{
    for (const char* name : {TENV_FINDEX_QUEUE, TENV_FINDEX_QUEUE ".tmp"}) {
        qvx::Fd fd;
        if (qvx::OpenRegularAt(dirFd, name, O_RDONLY, qvx::Trust::kRootOwned, &fd) != qvx::Opened::kOk) {
            continue;
        }
        // The last two characters before each line end, carried across
        // blocks.
        char last[2] = {0, 0};
        char buf[65536];
        off_t scanned = 0;
        ssize_t n;
        while (scanned < kScanLimit && (n = read(fd.get(), buf, sizeof(buf))) > 0) {
            scanned += n;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    if (strncasecmp(last, "R:", 2) == 0) {
                        return true;
                    }
                    last[0] = last[1] = 0;
                } else {
                    last[0] = last[1];
                    last[1] = buf[i];
                }
            }
        }
        if (scanned < kScanLimit && strncasecmp(last, "R:", 2) == 0) {
            return true;
        }
    }
    return false;
}

// The queue, root's own file in the companion folder: another user's file,
// or a link, at its name is replaced (unlinked, never followed), as the
// daemon would otherwise read what they put there and root would append to
// it. 0 with fd, 1 to try again, -1 (error set).
int OpenQueue(int dirFd, qvx::Fd* fd)
{
    constexpr int kFlags = O_WRONLY | O_APPEND | O_SYNC;
    for (int round = 0; round < 2; ++round) {
        switch (qvx::OpenOrMakeRegularAt(dirFd, TENV_FINDEX_QUEUE, kFlags, 0777, qvx::Trust::kRootOwned, fd)) {
        case qvx::Opened::kOk:
            return 0;
        case qvx::Opened::kLink:
        case qvx::Opened::kUntrusted:
            if (unlinkat(dirFd, TENV_FINDEX_QUEUE, 0) != 0 && errno != ENOENT) {
                TLIBC_LOG_ERR("Failed to open %s (%s).", TENV_FINDEX_QUEUE, strerror(errno));
                return 1;
            }
            break;
        case qvx::Opened::kNotRegular:
            TLIBC_LOG_ERR("Failed to open %s (not a regular file).", TENV_FINDEX_QUEUE);
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return -1;
        case qvx::Opened::kAbsent:
        case qvx::Opened::kFailed:
            if (errno == EACCES) {
                return 1;
            }
            TLIBC_LOG_ERR("Failed to open %s (%s).", TENV_FINDEX_QUEUE, strerror(errno));
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return -1;
        }
    }
    return 1;
}

// Appends under an exclusive lock, so that the daemon never takes half a
// record. The lock is only tried: one held (by the daemon at work, or by
// anyone who can open the queue) makes this attempt wait for the next. 0,
// 1 to try again (kBusy: the lock was held), or -1 (error set).
constexpr int kBusy = 2;
int AppendOnce(const std::string& dir, const std::string& record)
{
    const std::string queue = dir + "/" + TENV_FINDEX_QUEUE;
    qvx::Fd at = qvx::shares::IndexCompanionOpen(dir, false);
    if (!at) {
        TLIBC_LOG_ERR("Failed to open %s (%s).", queue.c_str(), strerror(errno));
        return errno == ENOENT ? 1 : -1;
    }
    qvx::Fd fd;
    if (const int rc = OpenQueue(at.get(), &fd); rc != 0) {
        return rc;
    }
    int rc;
    while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK) {
            return kBusy;
        }
        TLIBC_LOG_ERR("Failed to lock file. (%s)", strerror(errno));
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return -1;
    }
    // The record stands whole at the end of the queue or not at all: a full
    // volume takes what fits, and the daemon would read the next record glued
    // onto a cut one.
    int result = 0;
    if (qvx::conf::AppendInPlace(fd.get(), queue.c_str(), false, [&record](qvx::conf::Writer& out) {
            out.Write(record);
            return 0;
        }) != 1) {
        TLIBC_LOG_ERR("Failed to write data. (%s)", strerror(errno));
        result = -1;
    }
    if (flock(fd.get(), LOCK_UN) != 0) {
        TLIBC_LOG_ERR("Failed to unlock file. (%s)", strerror(errno));
        if (result == 0) {
            TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
            result = -1;
        }
    }
    return result;
}

int Fail(int code)
{
    TLIBC_ERR_SET(code);
    return -1;
}

}  // namespace

namespace qvx::shares {

void IndexSetQueuePause(IndexQueuePauseFn fn) { gPause = fn != nullptr ? fn : PauseASecond; }

}  // namespace qvx::shares

int TENVIndexFindexAdd(const char* szPath, const char* szPath2, int mode)
{
    if (!IndexSwitchesGet().fileIndex) {
        return Fail(TENV_ERR_INDEX_OFF);
    }
    if (szPath == nullptr || (mode == TENV_INDEX_RENAME && szPath2 == nullptr) || mode < TENV_INDEX_ADD ||
        mode > TENV_INDEX_REBUILD) {
        return Fail(TLIBC_ERR_BAD_PARAM);
    }
    Where first;
    if (int err = Locate(szPath, &first)) {
        return Fail(err);
    }
    if ((first.share->flags & TENV_SHARE_FLAG_FILEINDEX) == 0) {
        return Fail(TENV_ERR_NO_SHARE_INDEX);
    }
    // A file that goes into a recycle bin leaves the index; one that comes
    // back out of it enters anew; inside the bin nothing is indexed.
    Where old;
    const Where* at = &first;
    if (mode == TENV_INDEX_RENAME) {
        if (int err = Locate(szPath2, &old)) {
            return Fail(err);
        }
        if (first.recycled && old.recycled) {
            return Fail(TLIBC_ERR_BAD_PARAM);
        }
        if (first.recycled) {
            mode = TENV_INDEX_DELETE_TREE;
            at = &old;
        } else if (old.recycled) {
            mode = TENV_INDEX_ADD_TREE;
        }
    } else if (first.recycled) {
        return Fail(TLIBC_ERR_BAD_PARAM);
    }

    std::string record;
    switch (mode) {
    case TENV_INDEX_ADD:
        record = "a:" + at->rel + "\n";
        break;
    case TENV_INDEX_DELETE:
        record = "d:" + at->rel + "\n";
        break;
    case TENV_INDEX_ADD_TREE:
        record = "A:" + at->rel + "\n";
        break;
    case TENV_INDEX_RENAME:
        record = "N:" + first.rel + ":" + old.rel + "\n";
        break;
    case TENV_INDEX_UPDATE:
        record = "U:" + at->rel + "\n";
        break;
    case TENV_INDEX_DELETE_TREE:
        record = "D:" + at->rel + "\n";
        break;
    case TENV_INDEX_REBUILD:
        record = "R:\n";
        break;
    default:
        return 0;
    }
    char queue[4096];
    if (EAPath(0, at->share->szPath, TENV_FINDEX_QUEUE, queue, sizeof(queue)) != 0) {
        return -1;
    }
    const std::string dir = std::string(queue).substr(0, std::string(queue).rfind('/'));
    bool busy = false;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        if (attempt > 0) {
            gPause();
        }
        if (mode == TENV_INDEX_REBUILD) {
            qvx::Fd folder = qvx::shares::IndexCompanionOpen(dir, false);
            if (folder && RebuildQueued(folder.get())) {
                return 0;
            }
        }
        const int rc = AppendOnce(dir, record);
        if (rc <= 0) {
            return rc;
        }
        busy = rc == kBusy;
    }
    if (busy) {
        TLIBC_LOG_ERR("Failed to lock file. (%s)", strerror(EWOULDBLOCK));
        return Fail(TLIBC_ERR_LOCK);
    }
    return Fail(TLIBC_ERR_OPEN);
}
