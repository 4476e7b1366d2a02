// What the LVM functions share: running a tool's shell line and reading its
// output lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/szlist.h"

namespace storage_lvm {

// Runs line with "/bin/sh -c" and hands each output line (without its end)
// to onLine; false when no shell could be started.
bool ReadLines(const std::string& line, const std::function<void(std::string_view)>& onLine);

// Runs line as system() would; its exit status (128 + a signal), or -1.
int System(const std::string& line);

// text split at any of delims, empty fields dropped (as strtok).
template <class F>
void ForEachToken(std::string_view text, std::string_view delims, F&& fn)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(delims, at);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = text.find_first_of(delims, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        fn(text.substr(start, end - start));
        at = end;
    }
}

// Whether dev is one of the device paths of the list, however either is
// spelt (storage_ident::SameDevice).
bool InArrays(std::string_view dev, const TLIBSZLIST* pArrays);

// The group number of a path that is exactly "/dev/vg" and digits, else -1.
int GroupPathNumber(const char* szPath);

// Each physical volume vgs names for the group at szVGPath (its own view of
// itself), without the tool's leading blanks and the padding after it; false
// when vgs cannot be run.
bool ForEachGroupPV(const char* szVGPath, const std::function<void(std::string_view)>& onPV);

// Every UUID vgs lists under the name of the group at szVGPath ("/dev/vgN"),
// in its order: two when a foreign disk's group carries the name too. None
// without RAID support. False when vgs cannot be asked.
bool GroupUUIDs(const char* szVGPath, std::vector<std::string>* pUUIDs);

// Whether the tools show more than one group under the name of the group at
// szVGPath (vgs's groups and the groups pvs shows on physical volumes), or
// cannot be asked: a tool given that name may take either group. Logs it.
bool NameIsAmbiguous(const char* szVGPath);

// TENVLVMVGRemove and TENVLVMRemoveDev without their look at the name, for
// a caller that looked at it itself.
int VGRemoveNamed(const char* szVGPath);
void RemoveDevNamed(const char* szVGPath);

// Every volume group, one line each: "name|uuid|size|free|extent" (bytes).
inline constexpr const char* kGroupListCommand =
    "/sbin/vgs --noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator '|' --unit b 2>/dev/null";

}  // namespace storage_lvm
