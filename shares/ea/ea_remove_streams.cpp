// Removing a file's companions of one kind: its two streams in "@eaDir"
// (kind 1) or its own folder there (kind 0).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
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
        if (unlink(stream) != 0 && errno != ENOENT) {
            TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
            return -1;
        }
    }
    EARemoveEADir(stream);
    return 0;
}

int RemoveKind0(const char* dir)
{
    {
        qvx::Dir d{opendir(dir)};
        if (!d) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            return 0;
        }
        while (const char* name = EAReadDirName(d.get())) {
            const std::string p = std::string(dir) + "/" + name;
            if (remove(p.c_str()) != 0) {
                TLIBC_LOG_ERR("Fail to remove %s. %s", p.c_str(), strerror(errno));
                return -1;
            }
        }
    }
    if (rmdir(dir) != 0) {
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
    struct stat st;
    if (lstat(dir, &st) != 0) {
        if (kind == 0) {
            EARemoveEADir(dir);
        }
        return 0;
    }
    return kind == 1 ? RemoveKind1(szPath) : RemoveKind0(dir);
}
