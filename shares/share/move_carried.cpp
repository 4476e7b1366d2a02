// What a share's copy into its staging folder carried, kept in this process
// from the copy to the move into place, which gives up the old folder's
// entries only as they were carried.
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "move_internal.h"

namespace qvx::shares::move {

namespace {

struct Staged {
    std::string path;
    dev_t dev;
    ino_t ino;
    std::unique_ptr<CopyCarried> carried;
};

std::mutex gLock;
// A few at most: one per move under way.
std::vector<Staged> gStaged;

void Forget(const std::string& staging)
{
    for (auto it = gStaged.begin(); it != gStaged.end(); ++it) {
        if (it->path == staging) {
            gStaged.erase(it);
            return;
        }
    }
}

}  // namespace

void KeepCarried(const std::string& staging, int tmpFd, std::unique_ptr<CopyCarried> carried)
{
    struct stat st;
    const std::lock_guard<std::mutex> hold(gLock);
    Forget(staging);
    if (fstatat(tmpFd, copy::BaseName(staging).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        gStaged.push_back({staging, st.st_dev, st.st_ino, std::move(carried)});
    }
}

std::unique_ptr<CopyCarried> TakeCarried(const std::string& staging)
{
    struct stat st;
    const std::lock_guard<std::mutex> hold(gLock);
    for (auto it = gStaged.begin(); it != gStaged.end(); ++it) {
        if (it->path != staging) {
            continue;
        }
        // Only for the very folder the copy made.
        std::unique_ptr<CopyCarried> carried;
        if (lstat(staging.c_str(), &st) == 0 && st.st_dev == it->dev && st.st_ino == it->ino) {
            carried = std::move(it->carried);
        }
        gStaged.erase(it);
        return carried != nullptr ? std::move(carried) : std::make_unique<CopyCarried>();
    }
    return std::make_unique<CopyCarried>();
}

void DropCarried(const std::string& staging)
{
    const std::lock_guard<std::mutex> hold(gLock);
    Forget(staging);
}

}  // namespace qvx::shares::move
