// Helpers that more than one area of the shares library uses.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvx::shares {

// The store lock every writer of the name-service switch holds.
inline constexpr char kNssStore[] = "nsswitch.conf";

// Puts szSource on (1) or off the passwd, shadow and group lines of the
// name-service switch, with szOther (the other source) after it when on:
// szOther removed, szSource added or removed, szOther added again when on.
// 0, or -1 at the first failing step.
int NssSwitch(const char* szSource, const char* szOther, int bOn);

// Whether a share path stays on the volume it names: no "." or ".."
// component, and its real path (after links) at the volume's mount point (a
// USB or eSATA share) or below it. A path that names no volume fails too.
bool PathOnVolume(const char* szPath);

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

// Removes the tree at szPath as "rm -rf" would, without ever following a
// link or leaving the file system szPath lies on: a folder where another file
// system is mounted (by the mount table, or a device of its own) is left as
// it is, and so are the folders holding it. True when nothing is left.
bool RemoveTree(const char* szPath);

}  // namespace qvx::shares
