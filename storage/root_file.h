// Files root keeps at fixed names in folders others can write (/tmp): the
// hot-plug tables, progress and status files, the storage manager's records
// and lock files. Anyone may have put something at such a name first: a
// link to a file of root's, a FIFO that never answers, a file of their own
// with numbers or devices of their choosing. Each is taken only as root's
// own regular file (qvx::OpenRegular, Trust::kRootOnly).
#pragma once

#include <functional>

#include "qvx/open_regular.h"
#include "qvx/raii.h"

namespace storage_file {

// The file as a stream for reading; an empty holder when it is absent, a
// link, no regular file or not root's alone (how it went in *how; every
// refusal but an absent file is logged).
qvx::File OpenForReading(const char* path, qvx::Opened* how = nullptr);

// Runs read with a name under which the core's readers open exactly the file
// that passed the check (its descriptor, "/proc/self/fd/N"), so that a file
// put in its place after the check is never read. A file refused: -1 with
// 0x0900, the code those readers give for a file they cannot open, and read
// is not run.
int ReadByName(const char* path, const std::function<int(const char* szName)>& read);

// Whether a regular file of root's alone stands at the name (a link is not
// followed): a marker whose presence alone tells something counts only so.
bool IsRootsFile(const char* path);

// The file opened with flags (an access mode, O_APPEND), made (0644, root's)
// when missing. A link or another's file at the name is unlinked, never
// followed or written, and a new file made in its place; anything else
// another put there (a folder, a FIFO) is moved aside (MoveAside) first.
// Root's own folder or FIFO there is refused. An empty holder, errno set, on
// failure.
qvx::Fd OpenOrMake(const char* path, int flags);

// The folder at path as root's alone: made (mode) when missing. What another
// made there first (a folder with whatever they left in it, a link, a file),
// or a folder others can write, is moved aside (MoveAside) and a fresh
// folder made, so that nothing root keeps there was put there by someone
// else and no one else can put, unlink or rename it. Root's own link or
// file at the name is refused (false, errno set, logged). The folder holding
// it must be sound already: callers take a path's folders outermost first.
bool OwnFolder(const char* path, mode_t mode);

// Renames what stands at path (a link as a link) to a private name beside
// it, "<path>.aside.<random>", never onto anything there: root may do so in
// the sticky /tmp with another's entry, which keeps all it holds. False
// (logged, errno set) when it cannot be moved.
bool MoveAside(const char* path);

}  // namespace storage_file
