// Checks on outside text that becomes a line of a configuration file.
#pragma once

#include <cstring>

namespace qvx::services {

// Text that would write more than one line.
inline bool HasLineBreak(const char* s) { return s != nullptr && s[strcspn(s, "\r\n")] != '\0'; }

// A match text or command that keys a line: an empty one would take the first
// line of the file, another job's.
inline bool IsLineKey(const char* s) { return s != nullptr && s[0] != '\0' && !HasLineBreak(s); }

}  // namespace qvx::services
