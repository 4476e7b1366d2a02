// Helpers that more than one area of the shares library uses.
#pragma once

namespace qvx::shares {

// Puts szSource on (1) or off the passwd, shadow and group lines of the
// name-service switch, with szOther (the other source) after it when on:
// szOther removed, szSource added or removed, szOther added again when on.
// 0, or -1 at the first failing step.
int NssSwitch(const char* szSource, const char* szOther, int bOn);

}  // namespace qvx::shares
