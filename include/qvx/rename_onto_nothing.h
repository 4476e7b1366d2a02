// A name taken by a whole new file or folder in one step, only where nothing
// stands at it: the way a finished copy, stream or staged form shows at its
// name, so that no moment shows it twice (a link of a copy and the copy) nor
// half made, and so that what another writer put there first is kept.
#pragma once

namespace qvx {

// Renames from (in the folder open at fromDir, or AT_FDCWD) to to (in the
// folder open at toDir), never over what stands at to where the kernel can
// refuse it (renameat2 with RENAME_NOREPLACE). The appliance's older kernels
// have no such rename (ENOSYS, or EINVAL where a file system cannot refuse a
// replacement): there the name is looked at, never following a link, and the
// copy renamed onto it only when nothing stood; a name taken between the look
// and the rename is then replaced, as one unlocked rewrite replaces another
// (writers that share a store hold its lock). 0 when renamed; -1 with errno
// EEXIST when the name is taken, or the rename's own errno.
int RenameOntoNothing(int fromDir, const char* from, int toDir, const char* to);

}  // namespace qvx
