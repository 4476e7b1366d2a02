// Recursive removal that keeps to the file system of what it removes. A
// folder a user or a service can write may have another file system mounted
// below it (a folder of another volume bound there, a tmpfs, a remote or
// image mount) or a link to anywhere: what those hold is someone else's.
#pragma once

#include <string>

namespace qvx {

// What lies on the mount of a folder (the root of a walk): the folders below
// it that the kernel places on the very mount the root lies on, told by the
// mount id of each open folder (statx, or /proc/self/fdinfo where the kernel
// gives no mount id by statx). A folder another user renamed into the tree,
// or a mount made while a walk goes on, is judged as it is when it is
// reached, whatever its path and device: a bind mount of the same volume has
// a mount of its own. One look per folder; nothing is read again.
class OneFileSystem {
public:
    // rootFd: the root, open (kept by the caller while the object is used).
    explicit OneFileSystem(int rootFd);
    // Whether the folder (or file) open at fd lies on the root's mount; false
    // too when its mount, or the root's, cannot be told.
    bool Holds(int fd);

private:
    // The mount the folder open at fd lies on, and whether it is that
    // mount's root (told only by statx).
    bool MountOf(int fd, unsigned long long* pId, bool* pMountRoot);

    unsigned long long mount_ = 0;
    bool known_ = false;
    bool byStatx_ = true;  // until the kernel shows it gives no mount id
};

// Whether another file system is mounted strictly below the folder at path
// (a mount at the folder itself does not count), by the mount table: 1 (the
// first such mount point in *pMount when given), 0 (also when nothing stands
// at path), -1 when the table cannot be read (logged).
int MountBelow(const char* path, std::string* pMount = nullptr);

// Removes what stands at szPath as "rm -rf" would, without ever following a
// link or leaving the mount szPath lies on: a link goes as a link, and a
// folder on another mount (OneFileSystem) is left as it is, and so are the
// folders holding it. The folder holding it is reached one name at a time,
// and a link on the way is followed only where root alone could have put it
// (a folder root's alone, or root's own link in a sticky folder): one in a
// folder others may write is refused, as false, and nothing is removed. It
// walks down and up with one folder open at a time, so a tree of any depth
// goes. True when nothing is left (also when nothing was there); failures
// are logged.
bool RemoveTree(const char* szPath);

// RemoveTree of what stands at name (one component) in the folder held open
// at parentFd, reached through that folder only.
bool RemoveTreeAt(int parentFd, const std::string& name);

// RemoveTree of what stands at name in the folder held open at parentFd,
// only while it is what the caller put there and has held open since at
// heldFd (an O_PATH descriptor will do; held, its inode cannot be another's):
// a folder another writer put at the name since stays as it is. True when
// what was held no longer stands at the name.
bool RemoveRecordedTree(int parentFd, const std::string& name, int heldFd);

}  // namespace qvx
