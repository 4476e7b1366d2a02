#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "shares/user.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

const char* GuardPath(int kind) { return kind == 0 ? TENV_DOMAIN_USER_GUARD : TENV_DOMAIN_GROUP_GUARD; }

// True when the guard names a process that still runs.
bool GuardLive(const char* guard)
{
    qvx::Fd fd(open(guard, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    char buf[32] = {};
    if (!fd || read(fd.get(), buf, sizeof(buf) - 1) <= 0) {
        return false;
    }
    char* end = nullptr;
    const long pid = strtol(buf, &end, 10);
    if (end == buf || pid <= 0) {
        return false;
    }
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Takes the guard for this job: the lock on it is held until the job ends,
// so a guard left by a job that died does not block the next one. -1 when
// another job holds it.
int TakeGuard(const char* guard)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(guard, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return -1;
        }
        // The job before may have removed the name after this open: then the
        // lock is on a file nobody else sees; take the name afresh.
        if (stat(guard, &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            close(fd);
            continue;
        }
        char line[32];
        int n = snprintf(line, sizeof(line), "%u\n", static_cast<unsigned>(getpid()));
        if (ftruncate(fd, 0) != 0 || write(fd, line, static_cast<size_t>(n)) != n) {
            unlink(guard);
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// Removes the temporary lists ("<list>.tmp.<pid>") that jobs killed before
// they finished left: only the job that holds the guard lists, so every one
// but its own is a leftover.
void RemoveListLeftovers(int kind, const std::string& own)
{
    const std::string list = qvx::shares::DomainListPath(kind);
    const size_t slash = list.rfind('/');
    const std::string stem = list.substr(slash + 1) + ".tmp.";
    qvx::Dir dir(opendir(list.substr(0, slash).c_str()));
    if (!dir) {
        return;
    }
    const std::string ownName = own.substr(own.rfind('/') + 1);
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name(e->d_name);
        const std::string_view pid = name.substr(0, stem.size()) == stem ? name.substr(stem.size()) : "";
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos && name != ownName &&
            unlinkat(dirfd(dir.get()), e->d_name, 0) == 0) {
            syslog(LOG_NOTICE, "%s:%d removed %s, the list of a job that did not finish", __FILE_NAME__, __LINE__,
                   e->d_name);
        }
    }
}

// The listing into the temporary file, by the fallbacks in turn. true once
// one succeeded.
bool List(int kind, const std::string& tmp)
{
    char servers[128] = {};
    qvx::shares::GetKeyValue(TENV_SMB_CONF, "password server", servers, sizeof(servers));
    if (TENVWinIsADS() == 1) {
        if (WINIDomainListQueryServers(kind, servers) == 0) {
            return true;
        }
        syslog(LOG_ERR, "%s:%d query domain user/group fail using specify ip=%s", __FILE_NAME__, __LINE__, servers);
        char kdc[128] = {};
        if (servers[0] == '\0' && TENVWinIGetKDCIP(kdc, sizeof(kdc)) == 1) {
            if (WINIDomainListQueryServers(kind, kdc) == 0) {
                return true;
            }
            syslog(LOG_ERR, "%s:%d query domain user/group fail using kdc ip=%s", __FILE_NAME__, __LINE__, kdc);
        }
    } else {
        if (servers[0] != '\0') {
            if (WINIDomainListQueryServers(kind, servers) == 0) {
                return true;
            }
            syslog(LOG_ERR, "%s:%d query domain user/group fail using specify ip=%s", __FILE_NAME__, __LINE__, servers);
        }
        char pdc[64] = {};
        if ((servers[0] == '\0' || strchr(servers, '*') != nullptr) && TENVWinGetPDCIP(pdc) == 1) {
            if (WINIDomainListQueryServers(kind, pdc) == 0) {
                return true;
            }
            syslog(LOG_ERR, "%s:%d query domain user/group fail using pdc ip=%s", __FILE_NAME__, __LINE__, pdc);
        }
    }
    const int method = 2;
    syslog(LOG_ERR, "%s:%d get domain ug with method %d", __FILE_NAME__, __LINE__, method);
    const char* flag = kind == 0 ? "-u" : "-g";
    char workgroup[128] = {};
    std::string domainArg;
    if (TENVWinWorkgroupGet(workgroup, sizeof(workgroup)) == 0 && workgroup[0] != '\0') {
        domainArg = std::string("--domain=") + workgroup;
    } else {
        syslog(LOG_ERR, "%s:%d get workgroup name failed", __FILE_NAME__, __LINE__);
    }
    const char* withDomain[] = {qvx::shares::kWbinfoTool, domainArg.c_str(), flag, nullptr};
    const char* alone[] = {qvx::shares::kWbinfoTool, flag, nullptr};
    if (WINIDomainListFetch(domainArg.empty() ? alone : withDomain, tmp.c_str(), nullptr) == 0) {
        return true;
    }
    syslog(LOG_ERR, "%s:%d query domain user/group fail using method=%d", __FILE_NAME__, __LINE__, method);
    return false;
}

// The detached job: the list refreshed and the cache rebuilt. Its exit status.
int Job(int kind)
{
    const char* guard = GuardPath(kind);
    int held = TakeGuard(guard);
    if (held < 0) {
        return 0;  // another job is at it
    }
    const std::string tmp = qvx::shares::DomainListTemp(kind);
    RemoveListLeftovers(kind, tmp);
    int status = 0;
    if (!List(kind, tmp)) {
        status = 1;
    } else if (rename(tmp.c_str(), qvx::shares::DomainListPath(kind)) != 0) {
        syslog(LOG_ERR, "%s(%d) mv domain user/group file fail\n", "TENVWinGetDomainUG", __LINE__);
        status = 1;
    } else if ((kind == 0 ? TENVUserDBRebuild() : TENVGroupDBRebuild()) < 0) {
        syslog(LOG_ERR, "%s:%d %s db rebuild failed [0x%04X %s:%d]", __FILE_NAME__, __LINE__,
               kind == 0 ? "user" : "group", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        status = 1;
    }
    unlink(tmp.c_str());
    unlink(guard);
    close(held);
    return status;
}

}  // namespace

int TENVWinGetDomainUG(int kind)
{
    if (kind != 0 && kind != 1) {
        syslog(LOG_ERR, "%s(%d) bad parameter\n", "TENVWinGetDomainUG", __LINE__);
        return -1;
    }
    if (GuardLive(GuardPath(kind))) {
        return 0;
    }
    int forked = TLIBCProcForkNoWaitChild();
    if (forked < 0) {
        syslog(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", __FILE_NAME__, __LINE__, errno);
        return -1;
    }
    if (forked == 0) {
        _exit(Job(kind));
    }
    syslog(LOG_INFO, "%s:%d domain %s starts building.", __FILE_NAME__, __LINE__, qvx::shares::DomainListWord(kind));
    return 0;
}
