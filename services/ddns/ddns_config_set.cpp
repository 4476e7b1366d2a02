#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/line_value.h"
#include "ddns/ddns_internal.h"
#include "qvx/raii.h"
#include "qvx/store_lock.h"
#include "services/ddns.h"

namespace {

#define DDNS_LOG(fmt, ...)                                                                                             \
    syslog(LOG_ERR, "[%s (%s:%d)] " fmt, "TENVDDNSConfigSet", __FILE_NAME__, __LINE__, __VA_ARGS__)

constexpr const char* kFormat = "\t%s=%s\n";

std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define FIELD(conf, name) Field((conf)->name, sizeof((conf)->name))

// "/etc/ddns.conf" made empty for the owner only when it is missing: it holds
// passwords. An existing file is left to keep its mode through the rewrite.
bool CreatePrivate(const char* path)
{
    if (TLIBCFileExist(path) == 1) {
        return chmod(path, 0600) == 0;
    }
    qvx::Fd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return static_cast<bool>(fd);
}

// "/tmp/ddns.tmp" made anew, empty and the owner's only. /tmp is open to
// others: whatever stands at the name goes (a link is unlinked, never
// followed), and a name taken again before the file is made fails the call
// rather than being written through.
bool CreateAnew(const char* path)
{
    if (unlink(path) != 0 && errno != ENOENT) {
        return false;
    }
    qvx::Fd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return static_cast<bool>(fd);
}

}  // namespace

int TENVDDNSConfigSet(const char* szProvider, TENV_DDNS_CONF* pConf)
{
    if (szProvider == nullptr || pConf == nullptr) {
        TLIBCErrSetCode(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const bool temp = strcmp(szProvider, TENV_DDNS_TEMP_PROVIDER) == 0;
    if (pConf->service[0] == '\0') {
        qvx::StoreLock lock(qvx::ddns::kStore);
        if (!lock.ok()) {
            return -1;
        }
        if (TLIBCFileExist(TENV_DDNS_CONF_FILE) != 1) {
            return 0;
        }
        return TLIBCFileRemoveSection(TENV_DDNS_CONF_FILE, szProvider) < 0 ? -1 : 0;
    }
    std::string net = FIELD(pConf, net);
    std::string ip;
    if (net == "LAN" || net == "PPPOE") {
        char current[16];
        TENVDDNSIpGet(net == "LAN" ? "IP_LAN" : "IP_PPPOE", current, sizeof(current));
        ip = current;
    } else {
        net = "MANUAL";
        snprintf(pConf->net, sizeof(pConf->net), "MANUAL");
        ip = FIELD(pConf, ip);
    }
    const std::pair<const char*, std::string> pairs[] = {
        {"service", FIELD(pConf, service)},
        {"provider", FIELD(pConf, provider)},
        {"hostname", FIELD(pConf, hostname)},
        {"username", FIELD(pConf, username)},
        {"passwd", FIELD(pConf, passwd)},
        {"net", net},
        {"ip", ip},
        {"enable_heartbeat", FIELD(pConf, enable_heartbeat)},
        {"status", FIELD(pConf, status)},
    };
    // Refused before any file is touched: a line end would add keys or a
    // section of its own, and the daemon reads these files too, so a value
    // that the readers' trim would change (" pw", "\"pw\"") cannot be quoted
    // for ours: it would log in with another password.
    bool plain = !qvx::HasLineEnd(szProvider);
    for (const auto& pair : pairs) {
        plain = plain && !qvx::HasLineEnd(pair.second) && qvx::ReadsBackBare(pair.second);
    }
    // And the reader must find every key it needs, or it drops the provider.
    const auto get = [&pairs](const char* key) {
        for (const auto& pair : pairs) {
            if (strcmp(pair.first, key) == 0) {
                return pair.second.c_str();
            }
        }
        return "";
    };
    if (!plain || qvx::ddns::MissingKey(get) != nullptr) {
        DDNS_LOG("Bad parameters for section %s\n", szProvider);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::SzHash hash(TLIBCSzHashAlloc(1024));
    if (!hash) {
        DDNS_LOG("Failed to allocate hash for section %s\n", szProvider);
        return -1;
    }
    for (const auto& [key, value] : pairs) {
        if (TLIBCSzHashSetValue(hash.addr(), key, value.c_str()) < 0) {
            DDNS_LOG("Failed to set hash for name %s\n", key);
            return -1;
        }
    }
    if (temp) {
        qvx::StoreLock lock(qvx::ddns::kTempStore);
        if (!lock.ok() || !CreateAnew(TENV_DDNS_TMP_FILE) ||
            TLIBCFileAddSection(TENV_DDNS_TMP_FILE, szProvider, hash.get(), kFormat) != 1) {
            DDNS_LOG("Failed to add section for name %s\n", szProvider);
            return -1;
        }
        return 0;
    }
    // Replaced or appended: both under the one lock, or a provider another
    // caller appends meanwhile is lost in the rewrite.
    qvx::StoreLock lock(qvx::ddns::kStore);
    if (!lock.ok() || !CreatePrivate(TENV_DDNS_CONF_FILE)) {
        DDNS_LOG("Failed to set section for name %s\n", szProvider);
        return -1;
    }
    int rc = TLIBCFileSetSection(TENV_DDNS_CONF_FILE, szProvider, nullptr, hash.get(), kFormat);
    if (rc < 0) {
        DDNS_LOG("Failed to set section for name %s\n", szProvider);
        return -1;
    }
    if (rc == 0 && TLIBCFileAddSection(TENV_DDNS_CONF_FILE, szProvider, hash.get(), kFormat) != 1) {
        DDNS_LOG("Failed to add section for name %s\n", szProvider);
        return -1;
    }
    return 0;
}
