// What the share and service folder moves share.
#pragma once

#include <string>

#include "copy/copy_internal.h"
#include "qvx/path_guard.h"

namespace qvx::shares::move {

// True for a path a removal may take: strictly below a volume root, no "."
// or ".." component and no link from the root down to the path itself.
bool RemovableFolder(const char* szPath);
// Whether a folder may move from one path to the other: neither lies inside
// the other by real path (one step would copy, or remove, what the other
// needs), and the two are one folder only with bSameOk (a move in place
// through "@tmp"). Where the new path lies against the old (kOutside or
// kAt), or kUnknown with 0x0D00.
qvx::Place CheckApart(const char* szOld, const char* szNew, bool bSameOk);
// The folder at the path taken by remove, then its own metadata: true when it
// is gone or no folder stands there; false for a path RemovableFolder refuses
// (0x0D00). remove answers 1 done, 0 failed (logged here, 0x0B00) or -1
// failed with its own error.
bool RemoveFolderBy(const char* szPath, int (*remove)(const char*));
// The old folder of a move once its whole copy stands elsewhere: it loses
// what the copy carried and nothing more (skipped entries stay where they
// were, and the folders holding them; one line says how many and where),
// then its own metadata goes. False when it may not be removed (0x0D00) or
// cannot be read.
bool RemoveMoved(const char* szOld);
// Copies the tree for a move that gives the source up only after a whole
// copy: a failed entry or a cancel fails it as well (0x3B00, 0xA600). 0 or -1.
int CopyWhole(const char* szSrc, const char* szDst, const TENV_COPY_OPT& opt);
// The staging folder "<volume root>/@tmp/<share name>" of a target path;
// false when the path has neither.
bool StagingPath(const char* szPath, std::string* pOut);

}  // namespace qvx::shares::move
