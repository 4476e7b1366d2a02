// The staging family: Begin, Commit and Abort over the same selection.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/store_lock.h"
#include "services/firewall.h"
#include "services/service_conf_set.h"
#include "services/vhost.h"

namespace {

struct Item {
    std::string path;
    std::string twin;
};

// The items the request selects, in staging order; false for a request that
// selects none or a services directory without a directory bit.
bool ItemsSelect(const TENV_SERVICE_CONF_SET_INFO* pInfo, std::vector<Item>* pItems)
{
    if (pInfo == nullptr || (pInfo->checkMask & 0xF) == 0 ||
        ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_SERVICE) != 0 && (pInfo->directory & 0x3) == 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return false;
    }
    std::vector<std::string> paths;
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_SERVICE) != 0) {
        // Both directory bits select neither directory.
        if (pInfo->directory == TENV_SERVICE_CONF_SYSTEM) {
            paths.emplace_back(TENV_SERVICE_CONF_DIR_SYSTEM);
        } else if (pInfo->directory == TENV_SERVICE_CONF_PACKAGE) {
            paths.emplace_back(TENV_SERVICE_CONF_DIR_PACKAGE);
        }
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_FIREWALL) != 0) {
        paths.emplace_back(TENV_FW_RULE_DIR);
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_ROUTER) != 0) {
        paths.emplace_back(TENVPortForwardConfPathGet());
    }
    const std::string suffix = ".tmp." + std::to_string(getpid());
    for (std::string& path : paths) {
        std::string twin = path + suffix;
        pItems->push_back({std::move(path), std::move(twin)});
    }
    return true;
}

// The guards of this process's twins ("<twin>.lock"), held from before a
// twin is made until it is gone: a caller killed in between leaves them
// unheld, and its twins go at the next staging of any caller.
std::map<std::string, qvx::Fd>& Guards()
{
    static std::map<std::string, qvx::Fd> guards;
    return guards;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The store lock of the items a registration writes (the definitions, the
// port-forward rules the router tool writes, the firewall rules), held in
// *pLock while an item or its twin is moved, copied or removed: a
// registration writing meanwhile would write into the copy left behind. One
// lock for all three, so that no stretch of work holds two. false when it
// cannot be held.
bool Hold(std::optional<qvx::StoreLock>* pLock) { return pLock->emplace(qvx::services::kDefinitionsStore).ok(); }

// Whether a move back put some content aside in folder (open at dirfd) for
// the twins named stem: its twin is the one to put in.
bool AnyAside(int dirfd, const std::string& stem)
{
    qvx::Dir dir = qvx::OpenDirNoFollow(".", dirfd);
    if (!dir) {
        return true;  // unknown: the twin waits
    }
    const std::string_view suffix = qvx::services::kMovedAside;
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name.size() > stem.size() + suffix.size() && name.substr(0, stem.size() + 1) == stem + "." &&
            name.substr(name.size() - suffix.size()) == suffix) {
            return true;
        }
    }
    return false;
}

// Puts right what a staging whose caller died left beside item: a twin never
// moved back goes, unless the item is missing, as a move back cut between
// its steps leaves it: then the twin goes in, or failing one, the old
// content the move had put aside. Of several twins the one whose move back
// was cut goes in (it has content aside), not an older one another dead
// caller left: false for a twin that waits for it. Nothing is removed
// while the item is missing; the next staging tries again.
bool Settle(const std::string& item, const std::string& twin, int dirfd, const std::string& stem)
{
    const std::string aside = twin + qvx::services::kMovedAside;
    if (!Exists(item)) {
        if (!Exists(aside) && AnyAside(dirfd, stem)) {
            return false;
        }
        const std::string& keep = Exists(twin) ? twin : aside;
        if (!Exists(keep)) {
            return true;
        }
        if (rename(keep.c_str(), item.c_str()) != 0) {
            TLIBC_LOG_ERR("Failed to put %s back from %s, errno=%d/%m", item.c_str(), keep.c_str(), errno);
            return true;
        }
        syslog(LOG_NOTICE, "%s:%d put %s back from %s", __FILE_NAME__, __LINE__, item.c_str(), keep.c_str());
    }
    SERVICEIPathRemove(twin.c_str());
    SERVICEIPathRemove(aside.c_str());
    return true;
}

// Takes away the twins of item that no live caller holds, then holds the
// guard of this process's own. false when the guard cannot be held.
bool Guard(const Item& item)
{
    if (Guards().count(item.twin) != 0) {
        return true;  // a staging of this process not committed yet
    }
    const std::string folder = FolderOf(item.path);
    qvx::Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        TLIBC_LOG_ERR("Failed to open %s, errno=%d/%m", folder.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    {
        std::optional<qvx::StoreLock> lock;
        if (!Hold(&lock)) {
            return false;
        }
        const std::string stem = item.path.substr(folder.size()) + ".tmp";
        // A second round for the twins that waited: the cut move back is
        // settled by then.
        bool waited = true;
        for (int round = 0; round < 2 && waited; round++) {
            waited = false;
            qvx::RemoveUnheldWork(
                dir.get(), stem, {qvx::services::kMovedAside},
                [&](const std::string& name) { waited = !Settle(item.path, folder + name, dir.get(), stem) || waited; },
                "the twin of a staging that did not finish");
        }
    }
    qvx::Fd guard = qvx::HoldGuard(AT_FDCWD, (item.twin + ".lock").c_str());
    if (!guard) {
        TLIBC_LOG_ERR("Failed to hold %s.lock, errno=%d/%m", item.twin.c_str(), errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    Guards()[item.twin] = std::move(guard);
    return true;
}

// Lets go of a twin's guard; its lock file goes with the twin.
void Release(const Item& item, bool gone)
{
    auto it = Guards().find(item.twin);
    if (it == Guards().end()) {
        return;
    }
    if (gone) {
        unlink((item.twin + ".lock").c_str());
    }
    Guards().erase(it);
}

// The store lock of the items this process stages, held from Begin until
// Commit or Abort. Commit puts back what Begin saved: a
// registration of another caller in between would be undone by it, so it
// waits (or fails) until the staging ends. This process's own registrations
// join the lock; a stager that dies lets it go.
std::map<std::string, std::unique_ptr<qvx::StoreLock>>& Staged()
{
    static std::map<std::string, std::unique_ptr<qvx::StoreLock>> staged;
    return staged;
}

// Holds the items' store lock for the item's staging; false when it cannot
// be held.
bool HoldStaged(const Item& item)
{
    if (Staged().count(item.path) != 0) {
        return true;
    }
    auto lock = std::make_unique<qvx::StoreLock>(qvx::services::kDefinitionsStore);
    if (!lock->ok()) {
        return false;
    }
    Staged()[item.path] = std::move(lock);
    return true;
}

void ReleaseStaged(const Item& item) { Staged().erase(item.path); }

// SERVICEIPathCopy of the item's content from one of its two names to the
// other, under the item's store lock: the saving copy takes it for the
// staging, the move back joins the staging's (or, with no staging of this
// process, holds it for itself).
int Copy(const Item& item, bool back)
{
    std::optional<qvx::StoreLock> lock;
    if (back ? !Hold(&lock) : !HoldStaged(item)) {
        return -1;
    }
    return back ? SERVICEIPathCopy(item.twin.c_str(), item.path.c_str(), 1)
                : SERVICEIPathCopy(item.path.c_str(), item.twin.c_str(), 0);
}

}  // namespace

int TENVServiceConfBegin(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!Guard(items[i]) || Copy(items[i], false) < 0) {
            // The first failure is the one reported; the clean-up only logs.
            for (size_t j = 0; j <= i; ++j) {
                Release(items[j], SERVICEIPathRemove(items[j].twin.c_str()) == 0);
                ReleaseStaged(items[j]);
            }
            return -1;
        }
    }
    return 0;
}

int TENVServiceConfCommit(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    for (const Item& item : items) {
        if (Copy(item, true) < 0) {
            return -1;
        }
        Release(item, true);
        ReleaseStaged(item);
    }
    return 0;
}

int TENVServiceConfAbort(const TENV_SERVICE_CONF_SET_INFO* pInfo)
{
    std::vector<Item> items;
    if (!ItemsSelect(pInfo, &items)) {
        return -1;
    }
    int ret = 0;
    for (const Item& item : items) {
        const bool gone = SERVICEIPathRemove(item.twin.c_str()) == 0;
        if (!gone) {
            ret = -1;
        }
        Release(item, gone);
        ReleaseStaged(item);
    }
    return ret;
}
