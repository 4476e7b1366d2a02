// The kernel's mount table, read whole: one reader for every caller that
// must know what is mounted where before it acts below a folder.
#pragma once

#include <string>
#include <vector>

namespace qvx {

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
    std::string options;
};

// The table's entries in order, each field with the kernel's octal escapes
// ("\040" for a blank) undone, lines read whole however long. False (errno
// set) when the table cannot be opened or read, or holds a line without its
// four fields: such a line may be any mount, so no answer built on the rest
// may say "not mounted".
bool ReadMountTable(std::vector<MountEntry>* entries, const char* table = "/proc/mounts");

}  // namespace qvx
