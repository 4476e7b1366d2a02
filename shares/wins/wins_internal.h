// What the domain readers share: a value handed to the caller whole and
// terminated, or not at all.
#pragma once

#include <string_view>

namespace qvx::shares {

// Copies value and its end into szBuf; -1 with 0x1100 (logged with what)
// when it does not fit, leaving szBuf empty.
int CopyValue(std::string_view value, char* szBuf, int cbBuf, const char* what);

// TLIBCFileGetKeyValue with 0x1100 in place of 0x0100 for a value that does
// not fit; its result otherwise.
int GetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf);

}  // namespace qvx::shares
