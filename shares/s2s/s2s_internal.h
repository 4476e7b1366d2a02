// What the two backup-link functions share: the tools' presence and their
// arguments for a share.
#pragma once

#include <string>

#include "shares/share.h"

namespace qvx::shares {

// 1 when the path is a regular file.
bool IsRegularFile(const char* szPath);
// "1" for an encrypted share, else "0".
const char* S2SEncArg(const TENV_SHARE* pShare);
// Runs a tool with up to four arguments; its exit status, or -1 when it did
// not run or ended by a signal.
int S2SRun(const char* tool, const char* a1, const char* a2, const char* a3, const char* a4);

}  // namespace qvx::shares
