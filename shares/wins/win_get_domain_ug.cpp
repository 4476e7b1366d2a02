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
#include "qvx/held_file.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "shares/user.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

const char* GuardPath(int kind) { return kind == 0 ? TENV_DOMAIN_USER_GUARD : TENV_DOMAIN_GROUP_GUARD; }

// Takes the guard for a job: made and locked here, the lock held by the job
// until it ends, so the lock (never the pid written in the file, which a
// later process may have by now) tells whether a job runs, and a guard left
// by a job that died is taken over. An invalid holder when a job holds it,
// or the guard cannot be made.
qvx::Fd TakeGuard(const char* guard)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        qvx::Fd fd = qvx::CreateHeld(AT_FDCWD, guard, 0644);
        if (fd) {
            return fd;
        }
        if (errno == EEXIST) {
            // A leftover no live job holds goes, still locked while it goes; a
            // held one means a job runs.
            qvx::Fd leftover = qvx::TakeUnheld(AT_FDCWD, guard);
            if (!leftover && errno != ENOENT) {
                return qvx::Fd();
            }
            if (leftover) {
                unlink(guard);
            }
        } else if (errno != EAGAIN) {
            return qvx::Fd();
        }
    }
    return qvx::Fd();
}

// The job's pid in its guard, for those who read the file.
void WritePid(int fd)
{
    char line[32];
    const int n = snprintf(line, sizeof(line), "%u\n", static_cast<unsigned>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, line, static_cast<size_t>(n), 0) != n) {
        syslog(LOG_ERR, "%s:%d writing the job's pid failed. errno=[%d/%m]", __FILE_NAME__, __LINE__, errno);
    }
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

// The detached job, holding the guard: the list refreshed and the cache
// rebuilt. Its exit status.
int Job(int kind, qvx::Fd held)
{
    const char* guard = GuardPath(kind);
    WritePid(held.get());
    const std::string tmp = qvx::shares::DomainListTemp(kind);
    RemoveListLeftovers(kind, tmp);
    // The next boot builds the account caches from the list: the listing
    // replaces it whole, synced, and its folder is synced after the rename.
    int status = 0;
    if (!List(kind, tmp)) {
        status = 1;
    } else if (qvx::ReplaceFileFrom(qvx::shares::DomainListPath(kind), tmp.c_str()) != 0) {
        syslog(LOG_ERR, "%s(%d) mv domain user/group file fail\n", "TENVWinGetDomainUG", __LINE__);
        status = 1;
    } else if ((kind == 0 ? TENVUserDBRebuild() : TENVGroupDBRebuild()) < 0) {
        syslog(LOG_ERR, "%s:%d %s db rebuild failed [0x%04X %s:%d]", __FILE_NAME__, __LINE__,
               kind == 0 ? "user" : "group", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        status = 1;
    }
    unlink(tmp.c_str());
    unlink(guard);
    return status;
}

}  // namespace

int TENVWinGetDomainUG(int kind)
{
    if (kind != 0 && kind != 1) {
        syslog(LOG_ERR, "%s(%d) bad parameter\n", "TENVWinGetDomainUG", __LINE__);
        return -1;
    }
    // Taken before the job starts, so that a call right after this one finds
    // it held.
    qvx::Fd held = TakeGuard(GuardPath(kind));
    if (!held) {
        return 0;  // a job is at it
    }
    int forked = TLIBCProcForkNoWaitChild();
    if (forked < 0) {
        syslog(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", __FILE_NAME__, __LINE__, errno);
        unlink(GuardPath(kind));
        return -1;
    }
    if (forked == 0) {
        _exit(Job(kind, std::move(held)));
    }
    syslog(LOG_INFO, "%s:%d domain %s starts building.", __FILE_NAME__, __LINE__, qvx::shares::DomainListWord(kind));
    return 0;
}
