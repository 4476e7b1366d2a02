// What stands at a fixed name in a folder others can write (/tmp) and is not
// what the caller keeps there: moved aside whole, so that the caller can make
// its own afresh at the name. Never entered, emptied or followed: a folder
// another made goes with all it holds, a link as a link.
#pragma once

#include <sys/stat.h>

namespace qvx {

// Renames what stands at path, unless keep accepts its lstat, to a name of
// the caller's beside it ("<path>.aside.XXXXXX"), made first (an empty
// folder for a folder, an empty file for anything else) so that the rename
// replaces nothing of another's, on kernels without a no-replace rename too:
// root may rename another's entry in the sticky /tmp. Logged with the owner
// and mode it had. True when the name is free now, or holds what keep
// accepts (put there meanwhile); false, logged, when it cannot be moved.
bool MoveAside(const char* path, bool (*keep)(const struct stat& st));

}  // namespace qvx
