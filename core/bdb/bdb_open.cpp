#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "qvx/lazy_library.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"

// dbopen answers EINVAL for any flag outside this set, the same answer it
// gives for a file that is not a database: only these may reach it.
static bool FlagsAccepted(int flags)
{
    const int access = flags & O_ACCMODE;
    return (access == O_RDONLY || access == O_RDWR) &&
           (flags & ~(O_ACCMODE | O_CREAT | O_EXCL | O_NONBLOCK | O_TRUNC)) == 0;
}

// dbopen of the 1.85 library, loaded on the first open rather than at every
// start: a run that opens no database (every boot event) maps none of it.
static DB* DbOpen(const char* file, int flags, int mode, DBTYPE type, const void* openinfo)
{
    using Fn = DB*(const char*, int, int, DBTYPE, const void*);
    static Fn* const open = qvx::LoadLibraryFunction<Fn>("libdb.so.2", "dbopen", "the database library");
    if (open == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return open(file, flags, mode, type, openinfo);
}

static bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TLIBBDB* TLIBCBdbOpen(const char* path, int openFlags, int dup)
{
    TLIBC_CHECK_ARG(nullptr != path && '\0' != path[0], nullptr);
    TLIBC_CHECK_ARG(FlagsAccepted(openFlags), nullptr);

    // These are fixed names in /tmp: the library is handed only a file
    // opened here without following a link (through /proc/self/fd), never the
    // name, where a link planted after a look would take its open (a cut or
    // a file made) anywhere. Root takes a file at the name only as its own
    // alone (owner, mode, one link): a file another user put at a cache's
    // name before root made it, however good its contents look, counts as
    // absent, and the caller builds its own file and renames it over the name.
    const bool root = geteuid() == 0;
    qvx::Fd held;
    struct stat before {};
    bool existed = false;
    for (int tries = 0; !held; ++tries) {
        switch (qvx::OpenRegular(path, openFlags & O_ACCMODE, root ? qvx::Trust::kRootOnly : qvx::Trust::kAny, &held,
                                 &before)) {
        case qvx::Opened::kOk:
            existed = true;
            if ((openFlags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
                TLIBC_ERR_SET(TLIBC_ERR_OPEN);
                return nullptr;
            }
            break;
        case qvx::Opened::kAbsent: {
            if ((openFlags & O_CREAT) == 0) {
                TLIBC_ERR_SET(TLIBC_ERR_NOENT);
                return nullptr;
            }
            // Made exclusively, so that it is this call's own; one made
            // meanwhile at the name is looked at again.
            held.reset(
                open(path, (openFlags & O_ACCMODE) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, 0644));
            const int err = errno;
            if (!held && (err != EEXIST || tries >= 3)) {
                TLIBC_LOG_ERR("errno=%d/%m, creating [%s] failed.", err, path);
                TLIBC_ERR_SET(err == ENOSPC ? TLIBC_ERR_DISK_FULL : err == EACCES ? TLIBC_ERR_PERM : TLIBC_ERR_OPEN);
                return nullptr;
            }
            if (held && fstat(held.get(), &before) != 0) {
                TLIBC_ERR_SET(TLIBC_ERR_OPEN);
                return nullptr;
            }
            break;
        }
        case qvx::Opened::kUntrusted:
            TLIBC_ERR_SET(TLIBC_ERR_NOENT);
            return nullptr;
        default:
            TLIBC_LOG_ERR("[%s] not a regular file.", path);
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return nullptr;
        }
    }
    const std::string heldPath = "/proc/self/fd/" + std::to_string(held.get());

    auto* db = static_cast<TLIBBDB*>(calloc(1, sizeof(TLIBBDB)));
    if (db == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    BTREEINFO info{};
    info.flags = R_DUP;
    // Created 0644, not world-writable: root later turns the share cache
    // into smb.conf.
    DB* pDb = DbOpen(heldPath.c_str(), openFlags & ~(O_CREAT | O_EXCL), 0644, DB_BTREE, dup == 1 ? &info : nullptr);
    if (pDb == nullptr) {
        const int err = errno;
        free(db);
        switch (err) {
        case ENOENT:
            TLIBC_ERR_SET(TLIBC_ERR_NOENT);
            break;
        case EACCES:
            TLIBC_ERR_SET(TLIBC_ERR_PERM);
            break;
        case EINVAL: {
            // Only the regular file checked above is removed, so that the
            // caller rebuilds it.
            struct stat now {};
            if (existed && lstat(path, &now) == 0 && S_ISREG(now.st_mode) && SameFile(before, now)) {
                unlink(path);
            }
            TLIBC_LOG_ERR("[%s] format error, remove it.", path);
            TLIBC_ERR_SET(TLIBC_ERR_DB_FORMAT);
            break;
        }
        case ENOSPC:
            TLIBC_ERR_SET(TLIBC_ERR_DISK_FULL);
            break;
        default:
            errno = err;
            syslog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", __FILE_NAME__, __LINE__, err);
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            break;
        }
        return nullptr;
    }
    held.reset();

    // What the library reads is the file taken above, and nothing else.
    const int fd = pDb->fd(pDb);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || !SameFile(opened, before)) {
        pDb->close(pDb);
        free(db);
        TLIBC_LOG_ERR("[%s] not a regular file.", path);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return nullptr;
    }
    // A file just made is 0644 whatever the umask. Root narrows an older one
    // to at most 0644, never widens it: the user cache keeps its password
    // hashes at 0600.
    const mode_t mode = !existed && opened.st_size == 0 ? 0644 : opened.st_mode & 0644;
    if ((root || !existed) && (opened.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
        TLIBC_LOG_ERR("errno=%d/%m, chmod failed.", errno);
    }
    db->pDb = pDb;
    db->cursorKind = TLIBC_BDB_CURSOR_NEXT;
    return db;
}
