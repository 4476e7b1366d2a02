// Moving one of a file's companions to the file's new name. A link in a
// companion's place moves as a link; nothing is moved through one.
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

int EARenameStreams(int kind, const char* szOld, const char* szNew, const char* szStream)
{
    TLIBC_CHECK_ARG(nullptr != szOld, -1);
    TLIBC_CHECK_ARG(nullptr != szNew, -1);
    TLIBC_CHECK_ARG(kind == 0 || kind == 1, -1);
    TLIBC_CHECK_ARG(kind == 0 || nullptr != szStream, -1);
    // Both files' folders are held once, as the caller named them; the
    // conversion, the look and the move go from them.
    const ea::HeldFolder from(szOld);
    if (!from) {
        return 0;  // no folder, no companion to move
    }
    const ea::HeldFolder to(szNew);
    if (!to) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    return ea::RenameStreams(kind, from.path(), to.path(), szStream);
}

int ea::RenameStreams(int kind, const char* szOld, const char* szNew, const char* szStream)
{
    char src[4096], dst[4096];
    if (kind == 1) {
        const int up = ea::Upgrade(szOld, szStream);
        if (up == 2) {
            return 0;
        }
        if (up == -1) {
            return -1;
        }
        if (EAPath(1, szOld, szStream, src, sizeof src) != 0 || EAPath(1, szNew, szStream, dst, sizeof dst) != 0) {
            return -1;
        }
    } else {
        if (EADirPath(0, szOld, src, sizeof src) != 0 || EADirPath(0, szNew, dst, sizeof dst) != 0) {
            return -1;
        }
    }
    // A companion reached through a link is another folder's entry: it is
    // neither taken from there nor put there.
    const qvx::Reach from = ea::CompanionAt(szOld, src);
    if (from == qvx::Reach::kOutside || from == qvx::Reach::kMissing) {
        // An upgraded stream is there; a folder may never have been made.
        return 0;
    }
    if (ea::CompanionAt(szNew, dst) == qvx::Reach::kOutside) {
        TLIBC_LOG_ERR("Bad parameters: %s", dst);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    struct stat srcSt, dstSt;
    if (lstat(src, &srcSt) != 0) {
        return 0;
    }
    const bool dstExists = lstat(dst, &dstSt) == 0;
    if (kind == 1 || !dstExists) {
        char eaDir[4096];
        if (EADirPath(1, szNew, eaDir, sizeof eaDir) != 0 || EAMkdir(0, eaDir) != 0) {
            return -1;
        }
    } else if (srcSt.st_dev != dstSt.st_dev || srcSt.st_ino != dstSt.st_ino) {
        // The new name's old folder would keep rename from replacing it.
        if (EARemoveStreams(0, szNew) != 0) {
            return -1;
        }
    }
    // Moved between the two folders held open onto the exact name: either
    // "@eaDir" may have been put back as a link to another folder since the
    // checks above, and a rename by path would move the companion there.
    std::string srcName, dstName;
    const qvx::Dir fromDir = ea::ParentFolder(src, &srcName);
    const qvx::Dir toDir = fromDir ? ea::ParentFolder(dst, &dstName) : qvx::Dir();
    if (!toDir || renameat(dirfd(fromDir.get()), srcName.c_str(), dirfd(toDir.get()), dstName.c_str()) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    // A write a killed writer left unfinished follows its stream, for the
    // next open under the new name to finish: only a file, which is what a
    // writer leaves (a folder at that name is another file's own).
    if (kind == 1) {
        std::string dir, side, sideTo;
        ea::SplitPath(ea::SideCopyPath(src).c_str(), &dir, &side);
        ea::SplitPath(ea::SideCopyPath(dst).c_str(), &dir, &sideTo);
        if (fstatat(dirfd(fromDir.get()), side.c_str(), &srcSt, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(srcSt.st_mode)) {
            renameat(dirfd(fromDir.get()), side.c_str(), dirfd(toDir.get()), sideTo.c_str());
        }
    }
    EARemoveEADir(src);
    return 0;
}
