// Moving one companion from a held folder to another. The folders of a
// file's metadata are open to every user of the share, who can put a link
// or a folder at the name the companion is moving to at any moment: "mv"
// by path would follow the one and move the companion into the other.
// A rename between the two folders' descriptors onto the exact name does
// neither: it replaces a link or a file standing at the name (the file's
// own companion belongs there; the folder was made for it), never what a
// link leads to, and it fails on a folder, which is never emptied to make
// room.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_internal.h"

namespace ea {

bool MoveEntry(int srcDir, const char* srcName, int dstDir, const char* dstName, int mode)
{
    struct stat st;
    const qvx::Fd src = OpenCompanion(srcDir, srcName, &st);
    if (!src || (mode >= 0 && fchmod(src.get(), static_cast<mode_t>(mode)) != 0)) {
        return false;
    }
    if (renameat(srcDir, srcName, dstDir, dstName) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    // Another file system: the copy is written whole beside the name, and
    // the source goes only once it stands there.
    if (!CopyOnto(src.get(), st, dstDir, dstName, mode)) {
        return false;
    }
    return unlinkat(srcDir, srcName, 0) == 0 || errno == ENOENT;
}

}  // namespace ea
