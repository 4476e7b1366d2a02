// Removing a file's companions of one kind: its two streams in "@eaDir"
// (kind 1) or its own folder there (kind 0). Anyone who writes into a share
// can put a link where a companion belongs: a link is unlinked, and nothing
// is removed through one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "shares/err.h"

namespace {

constexpr size_t kPathMax = 4096;

int RemoveKind1(const char* szPath)
{
    char stream[kPathMax] = "";
    for (const char* name : {TENV_EA_STREAM, TENV_EA_RESOURCE}) {
        if (EAPath(1, szPath, name, stream, sizeof stream) != 0) {
            return -1;
        }
        if (!ea::UnlinkCompanion(stream)) {
            TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
            return -1;
        }
        // What a writer killed part-way left beside it goes with it.
        ea::UnlinkCompanion(ea::SideCopyPath(stream).c_str());
    }
    EARemoveEADir(stream);
    return 0;
}

// The file's own folder and what it holds, entry by entry from the folder
// opened without following a link from its "@eaDir" held open.
int RemoveKind0(const char* dir)
{
    std::string own;
    const qvx::Dir eaDir = ea::ParentFolder(dir, &own);
    {
        qvx::Dir d = eaDir ? qvx::OpenDirNoFollow(own.c_str(), dirfd(eaDir.get())) : qvx::Dir();
        if (!d) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return 0;
        }
        while (const char* name = EAReadDirName(d.get())) {
            const int at = dirfd(d.get());
            if (unlinkat(at, name, 0) != 0 && (errno != EISDIR || unlinkat(at, name, AT_REMOVEDIR) != 0)) {
                TLIBC_LOG_ERR("Fail to remove %s/%s. %s", dir, name, strerror(errno));
                return -1;
            }
        }
    }
    if (unlinkat(dirfd(eaDir.get()), own.c_str(), AT_REMOVEDIR) != 0) {
        TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
        return -1;
    }
    EARemoveEADir(dir);
    return 0;
}

}  // namespace

int EARemoveStreams(int kind, const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(kind == 0 || kind == 1, -1);
    char dir[kPathMax];
    if (EADirPath(kind, szPath, dir, sizeof dir) != 0) {
        return -1;
    }
    switch (ea::CompanionAt(szPath, dir)) {
    case qvx::Reach::kMissing:
        if (kind == 0) {
            EARemoveEADir(dir);
        }
        return 0;
    case qvx::Reach::kDir:
        return kind == 1 ? RemoveKind1(szPath) : RemoveKind0(dir);
    case qvx::Reach::kOutside:
        // "@eaDir" itself is no folder of ours.
        EARemoveEADir(dir);
        return 0;
    case qvx::Reach::kLink:
        // For kind 1 this is "@eaDir" itself: no folder holds it.
        if (kind == 1) {
            unlink(dir);
            return 0;
        }
        if (!ea::UnlinkCompanion(dir)) {
            TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
            return -1;
        }
        EARemoveEADir(dir);
        return 0;
    default:
        // A file where the folder belongs may be another file's stream.
        return 0;
    }
}
