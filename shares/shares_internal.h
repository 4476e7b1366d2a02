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

}  // namespace qvx::shares
