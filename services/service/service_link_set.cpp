#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/raii.h"
#include "service/service_table.h"
#include "storage/err.h"

namespace {

// "/var/services" as a folder only root may change: anyone who could write
// there could point a service's link at a folder of their choosing.
int MakeLinkDir()
{
    struct stat st;
    if (lstat(TENV_SERVICE_LINK_DIR, &st) == 0 && S_ISDIR(st.st_mode)) {
        return 0;
    }
    // Whatever else stands at the name (a file, a link) is no folder of links.
    if (unlink(TENV_SERVICE_LINK_DIR) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s(%d)unlink %s failed, errno=%m", __func__, __LINE__, TENV_SERVICE_LINK_DIR);
    }
    if (mkdir(TENV_SERVICE_LINK_DIR, 0755) != 0 || chmod(TENV_SERVICE_LINK_DIR, 0755) != 0) {
        int code = errno == ENOSPC ? static_cast<int>(TLIBC_ERR_DISK_FULL) : static_cast<int>(TENV_ERR_MKDIR);
        syslog(LOG_ERR, "%s(%d)Failed to mkdir : %s", __func__, __LINE__, TENV_SERVICE_LINK_DIR);
        return TLIBC_ERR_SET(code), -1;
    }
    return 0;
}

}  // namespace

int TENVServiceLinkSet(int id, const char* szTarget)
{
    TLIBC_CHECK_ARG(szTarget != nullptr && szTarget[0] != '\0', -1);
    const TENV_SERVICE_SETTING* row = qvx::services::Row(id);
    if (row == nullptr) {
        syslog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", __func__, __LINE__, TLIBC_ERR_BAD_PARAM, id);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (MakeLinkDir() != 0) {
        return -1;
    }
    // Made under a name of its own and renamed over the old link, so that the
    // service's path never goes missing in between. The name is guarded while
    // this call lives: the links of calls killed in between go at the next one.
    const std::string link = row->szLinkPath;
    const std::string base = link.substr(link.rfind('/') + 1);
    const std::string tmp = base + ".tmp." + std::to_string(getpid());
    qvx::Fd dir(open(link.substr(0, link.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int dfd = dir.get();
    qvx::Fd guard;
    if (dir) {
        qvx::RemoveUnheldWork(
            dfd, base + ".tmp", {}, [dfd](const std::string& name) { unlinkat(dfd, name.c_str(), 0); },
            "the link of a call that did not finish");
        guard = qvx::HoldGuard(dfd, (tmp + ".lock").c_str());
    }
    bool made = false;
    if (guard) {
        unlinkat(dfd, tmp.c_str(), 0);
        made = symlinkat(szTarget, dfd, tmp.c_str()) == 0 && renameat(dfd, tmp.c_str(), dfd, base.c_str()) == 0;
        if (!made) {
            unlinkat(dfd, tmp.c_str(), 0);
        }
        unlinkat(dfd, (tmp + ".lock").c_str(), 0);
    }
    if (!made) {
        syslog(LOG_ERR, "%s(%d)Failed to create link of %s for share=%s", __func__, __LINE__, szTarget, row->szName);
    }
    return made ? 0 : (TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1);
}
