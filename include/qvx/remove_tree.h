// Recursive removal that keeps to the file system of what it removes. A
// folder a user or a service can write may have another file system mounted
// below it (a folder of another volume bound there, a tmpfs, a remote or
// image mount) or a link to anywhere: what those hold is someone else's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvx {

// What lies on the file system of a folder (the root of a walk): the folders
// below it, reached without a link, that share its device and where the
// mount table shows no mount (a bind mount of the same volume shares the
// device). The mount table is read once, at the first folder asked about.
class OneFileSystem {
public:
    // root: the folder's real path; dev: its device.
    OneFileSystem(std::string root, dev_t dev) : root_(std::move(root)), dev_(dev) {}
    // Whether the folder open at fd, whose real path is path, lies on it;
    // false too when the mount table cannot be read.
    bool Holds(int fd, const std::string& path);

private:
    bool ReadMountsBelow();

    std::string root_;
    dev_t dev_;
    bool mountsRead_ = false;
    bool mountsKnown_ = false;
    std::vector<std::string> mounts_;
};

// Whether another file system is mounted strictly below the folder at path
// (a mount at the folder itself does not count), by the mount table: 1 (the
// first such mount point in *pMount when given), 0 (also when nothing stands
// at path), -1 when the table cannot be read (logged).
int MountBelow(const char* path, std::string* pMount = nullptr);

// Removes what stands at szPath as "rm -rf" would, without ever following a
// link or leaving the file system szPath lies on: a link goes as a link, and
// a folder where another file system is mounted (by the mount table, or a
// device of its own) is left as it is, and so are the folders holding it. It
// walks down and up with one folder open at a time, so a tree of any depth
// goes. True when nothing is left (also when nothing was there); failures
// are logged.
bool RemoveTree(const char* szPath);

}  // namespace qvx
