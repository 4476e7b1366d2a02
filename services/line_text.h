// Checks on outside text that becomes a line of a configuration file.
#pragma once

#include <cctype>

#include "qvx/line_value.h"

namespace qvx::services {

// Text that would write more than one line (no text at all holds none).
inline bool HasLineBreak(const char* s) { return s != nullptr && qvx::HasLineEnd(s); }

// A match text or command that keys a line: an empty or blank one (white
// space of any kind) would take the first line of the file, or the first
// holding a blank: another job's (and a blank command writes a line without
// one).
inline bool IsLineKey(const char* s)
{
    if (s == nullptr || HasLineBreak(s)) {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (isspace(static_cast<unsigned char>(*s)) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace qvx::services
