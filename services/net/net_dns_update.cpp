#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/lock.h"
#include "core/proc.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "services/ddns.h"
#include "services/net_service.h"
#include "services/network.h"

namespace {

constexpr uint32_t kRelayDaemon = 0x40000;

bool Exists(const char* path) { return TLIBCFileExist(path) == 1; }

// The resolver file the current settings and links call for, or NULL.
const char* Source()
{
    char mode[32];
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "dns_mode", mode, sizeof(mode), 0) > 0 &&
        strcasecmp(mode, "static") == 0) {
        return Exists(TENV_RESOLV_CONF_STATIC) ? TENV_RESOLV_CONF_STATIC : nullptr;
    }
    // A failed check of the link counts as up: its servers are the newer ones.
    if (Exists(TENV_RESOLV_CONF_PPPOE) && TENVServicePPPoERestart(0) != 0) {
        return TENV_RESOLV_CONF_PPPOE;
    }
    if (Exists(TENV_RESOLV_CONF_DHCPC)) {
        if (TLIBCProcIsAlive("/sbin/dhcpcd") == 1) {
            return TENV_RESOLV_CONF_DHCPC;
        }
        // Servers of a lease nobody keeps any more.
        unlink(TENV_RESOLV_CONF_DHCPC);
    }
    return nullptr;
}

bool Regular(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The source (open at in) written over the resolver file at once: readers
// find the old file or the new one, never none.
int Install(const char* source, const qvx::Fd& in)
{
    bool readOk = true;
    int rc = qvx::ReplaceFile(TENV_RESOLV_CONF, [&](qvx::FileSink& sink) {
        char buf[4096];
        ssize_t n;
        while ((n = read(in.get(), buf, sizeof(buf))) != 0) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                readOk = false;
                return false;
            }
            sink.Write(std::string_view(buf, static_cast<size_t>(n)));
        }
        return true;
    });
    if (rc != 0 || !readOk) {
        TLIBC_LOG_ERR("copy %s form %s failed: %m", TENV_RESOLV_CONF, source);
        return TLIBC_ERR_SET(TENV_ERR_COPY), -1;
    }
    if (chmod(TENV_RESOLV_CONF, 0644) != 0) {
        TLIBC_LOG_ERR("chmod %s failed: %m", TENV_RESOLV_CONF);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    return 0;
}

// Removes the static servers' file when it is still the file seen (nothing:
// none was there).
void PendingDrop(const struct stat* seen)
{
    struct stat now {};
    if (seen != nullptr && lstat(TENV_RESOLV_CONF_STATIC, &now) == 0 && now.st_dev == seen->st_dev &&
        now.st_ino == seen->st_ino) {
        unlink(TENV_RESOLV_CONF_STATIC);
    }
}

}  // namespace

int TENVNetDnsUpdate(void)
{
    // The static servers' file as this call first finds it: only that file
    // is dropped once applied. Servers set meanwhile come in a new file,
    // which stays for the update their setter runs.
    struct stat pending {};
    const bool hadPending = lstat(TENV_RESOLV_CONF_STATIC, &pending) == 0;
    const char* source = Source();
    if (source == nullptr) {
        return 0;
    }
    // Only regular files are read, here and by diff: a FIFO at either name
    // would hold the caller (and "lock_host") for good.
    qvx::Fd in;
    struct stat got {};
    if (qvx::OpenRegular(source, O_RDONLY, qvx::Trust::kAny, &in, &got) != qvx::Opened::kOk) {
        TLIBC_LOG_ERR("copy %s form %s failed: %m", TENV_RESOLV_CONF, source);
        return TLIBC_ERR_SET(TENV_ERR_COPY), -1;
    }
    const bool fromStatic = strcmp(source, TENV_RESOLV_CONF_STATIC) == 0;
    if (Regular(TENV_RESOLV_CONF) && TLIBCProcExec("/usr/bin/diff", source, TENV_RESOLV_CONF, nullptr) == 0) {
        PendingDrop(fromStatic ? &got : hadPending ? &pending : nullptr);
        return 0;
    }
    if (TLIBCFileLock(TLIBC_LOCK_HOST | LOCK_EX | LOCK_NB, 5) != 0) {
        TLIBC_LOG_ERR("TLIBCFileLock failed.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // Read again under the lock: an update that ran meanwhile may have
    // installed newer servers, and what was read before would go over them.
    const qvx::Opened opened = qvx::OpenRegular(source, O_RDONLY, qvx::Trust::kAny, &in, &got);
    int rc = 0;
    if (opened == qvx::Opened::kOk) {
        rc = Install(source, in);
    } else if (opened != qvx::Opened::kAbsent) {
        TLIBC_LOG_ERR("copy %s form %s failed: %m", TENV_RESOLV_CONF, source);
        TLIBC_ERR_SET(TENV_ERR_COPY);
        rc = -1;
    }
    if (opened == qvx::Opened::kOk && rc == 0) {
        TENVServiceDDNSDaemonAction(4);
        TLIBNetService(kRelayDaemon, 4, nullptr);
        // Only now: static servers not yet applied must stay for the next try.
        PendingDrop(fromStatic ? &got : hadPending ? &pending : nullptr);
    }
    TLIBCFileUnlock(TLIBC_LOCK_HOST);
    return rc;
}
