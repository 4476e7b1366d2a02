// Files that root reads (or writes) at a name something else may have put
// there first: a file in a folder others can write (/tmp, /var/log, a
// share), and a stored file where a FIFO or device planted at the name
// would stall or mislead the reader.
#pragma once

#include <sys/stat.h>

#include "qvx/raii.h"

namespace qvx {

// Whose file is good enough.
enum class Trust {
    // Any owner: a stored file in a folder only root writes.
    kAny,
    // Only a file owned by root and writable by neither its group nor
    // others: anything else in a folder others can write may have been
    // planted, or changed since root wrote it.
    kRootOnly,
};

// How the open went.
enum class Opened {
    kOk,          // a regular file (trusted as asked), its descriptor given
    kAbsent,      // nothing at the name
    kLink,        // a symbolic link at the name: never followed
    kNotRegular,  // a folder, FIFO, socket or device at the name
    kUntrusted,   // a regular file whose owner or mode fails kRootOnly
    kFailed,      // open or fstat failed (errno kept)
};

// Opens path with flags (O_RDONLY, O_RDWR, O_WRONLY, O_APPEND...; not
// O_CREAT) without following a link at its last component and without
// blocking on a FIFO (O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC added), and keeps it
// only when it is a regular file that passes trust; its fstat in *st when
// st is given. O_TRUNC cuts the file only once it is so taken. Every refusal
// but kAbsent is logged with the path (never with anything read from it).
Opened OpenRegular(const char* path, int flags, Trust trust, Fd* fd, struct stat* st = nullptr);
// The same for a name in the folder open at dirFd (or AT_FDCWD), so that a
// folder held once is never looked up by its path again.
Opened OpenRegularAt(int dirFd, const char* path, int flags, Trust trust, Fd* fd, struct stat* st = nullptr);

// OpenRegular, and with nothing at the name a new file made there
// exclusively with mode (the caller's own, the umask applied, and with
// kRootOnly never writable by group or others), never through a link planted
// meanwhile: kOk then too. For files root writes where others may plant (a
// log in /var/log, a file in /tmp).
Opened OpenOrMakeRegular(const char* path, int flags, mode_t mode, Trust trust, Fd* fd);

// Whether st (of a regular file) passes trust.
bool Trusted(const struct stat& st, Trust trust);

// Whether what stands at the absolute path (a regular file or a folder) is
// root's alone, and so is every step on the way to it: each folder a name is
// looked up in is owned by root and writable by no one else (unless it is
// sticky, as /tmp is: there only root's own entries are taken), and links
// are followed, each judged where it lies, their targets by the same rule.
// Anything root runs or trusts from such a path can then be changed by root
// alone. A refusal is logged with the name that failed it.
bool RootOnlyPath(const char* path);

}  // namespace qvx
