// What the share and service folder moves share.
#pragma once

#include <string>

#include "copy/copy_internal.h"

namespace qvx::shares::move {

// True for a path "/bin/rm -Rf" may take: strictly below a volume root, no
// "." or ".." component and no link from the root down to the path itself.
bool RemovableFolder(const char* szPath);
// "/bin/rm -Rf" on the path; false when it did not run or failed.
bool RemoveTree(const char* szPath);
// Copies the tree for a move that gives the source up only after a whole
// copy: a failed entry or a cancel fails it as well (0x3B00, 0xA600). 0 or -1.
int CopyWhole(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt);
// The staging folder "<volume root>/@tmp/<share name>" of a target path;
// false when the path has neither.
bool StagingPath(const char* szPath, std::string* pOut);

}  // namespace qvx::shares::move
