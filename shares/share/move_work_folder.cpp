// A folder of one call's own in a held "@tmp", for a copy it stages there.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/held_file.h"
#include "qvx/path_guard.h"
#include "qvx/remove_tree.h"

namespace qvx::shares::move {

namespace {

std::string HeldPath(int fd, const std::string& name) { return "/proc/self/fd/" + std::to_string(fd) + "/" + name; }

}  // namespace

bool WorkFolder::Make(int tmpFd, const std::string& stem, const char* szWhat)
{
    Remove();
    tmpFd_ = tmpFd;
    // What else lies there (another move's staged copy, a deleted share's
    // folder set aside) is not this call's to remove; a killed call's folder
    // of the same stem goes, once no live process guards it.
    qvx::RemoveUnheldWork(
        tmpFd, stem, {}, [tmpFd](const std::string& left) { qvx::RemoveTree(HeldPath(tmpFd, left).c_str()); }, szWhat);
    name_ = stem + "." + std::to_string(getpid());
    guard_ = qvx::HoldGuard(tmpFd, (name_ + ".lock").c_str());
    if (guard_ && mkdirat(tmpFd, name_.c_str(), 0700) == 0) {
        dir_ = qvx::OpenDirNoFollow(name_.c_str(), tmpFd);
    }
    if (!dir_) {
        TLIBC_LOG_ERR("Failed to mkdir [%s], errno=%d/%m", name_.c_str(), errno);
    }
    return static_cast<bool>(dir_);
}

void WorkFolder::Remove()
{
    dir_.reset();
    if (guard_) {
        if (!qvx::RemoveTree(HeldPath(tmpFd_, name_).c_str())) {
            TLIBC_LOG_ERR("Failed to remove %s", HeldPath(tmpFd_, name_).c_str());
        }
        unlinkat(tmpFd_, (name_ + ".lock").c_str(), 0);
        guard_.reset();
    }
}

}  // namespace qvx::shares::move
