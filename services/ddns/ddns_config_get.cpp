#include <cstring>
#include <optional>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "ddns/ddns_internal.h"
#include "qvx/store_lock.h"
#include "services/ddns.h"

namespace {

#define DDNS_LOG(fmt, ...) syslog(LOG_ERR, "%s(%s:%d): " fmt, "TENVDDNSConfigGet", __FILE_NAME__, __LINE__, __VA_ARGS__)

void Copy(char* dst, size_t size, const char* src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

const char* Value(const TLIBSZHASH* hash, const char* key)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The daemon's text for the provider from one of its files, "-" before it wrote one.
void DaemonText(const char* file, const char* provider, char* dst, size_t size, int cbRead)
{
    std::string buf(static_cast<size_t>(cbRead), '\0');
    if (qvx::ddns::InTmpTrusted(file) && TLIBCFileGetKeyValue(file, provider, buf.data(), cbRead, 0) > 0) {
        Copy(dst, size, buf.c_str());
    } else {
        Copy(dst, size, "-");
    }
}

}  // namespace

int TENVDDNSConfigGet(const char* szProvider, TENV_DDNS_CONF* pConf)
{
    if (szProvider == nullptr || pConf == nullptr) {
        TLIBCErrSetCode(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const bool temp = strcmp(szProvider, TENV_DDNS_TEMP_PROVIDER) == 0;
    const char* file = temp ? TENV_DDNS_TMP_FILE : TENV_DDNS_CONF_FILE;
    // A provider found broken is removed from "/etc/ddns.conf": the read and
    // the removal are one change of the store, which no set may come between.
    // Two locks in the order of their names.
    qvx::StoreLock lock(qvx::ddns::kStore);
    std::optional<qvx::StoreLock> tempLock;
    if (temp && lock.ok()) {
        tempLock.emplace(qvx::ddns::kTempStore);
    }
    if (!lock.ok() || (tempLock && !tempLock->ok())) {
        DDNS_LOG("Failed to get section %s from %s\n", szProvider, file);
        return -1;
    }
    if (TLIBCFileExist(file) != 1 || (temp && !qvx::ddns::InTmpTrusted(file))) {
        return 0;
    }
    qvx::SzHash hash;
    int n = TLIBCFileGetSection(file, szProvider, hash.addr());
    if (n < 0) {
        DDNS_LOG("Failed to get section %s from %s\n", szProvider, file);
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    const char* service = Value(hash.get(), "service");
    if (service == nullptr) {
        char update[8] = {};
        char select[64] = {};
        TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ddns_update", update, sizeof(update), 0);
        TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "ddns_select", select, sizeof(select), 0);
        service = strcmp(update, "yes") == 0 && strcmp(select, szProvider) == 0 ? "true" : "false";
    }
    Copy(pConf->service, sizeof(pConf->service), service);
    const char* provider = Value(hash.get(), "provider");
    Copy(pConf->provider, 16, provider != nullptr ? provider : szProvider);

    // A provider without a host, user or password is removed; one without
    // the address its net needs is kept, and fails the read alone.
    const auto get = [&hash](const char* key) {
        const char* v = Value(hash.get(), key);
        return v != nullptr ? v : "";
    };
    if (const char* missing = qvx::ddns::MissingKey(get); missing != nullptr) {
        DDNS_LOG("Get %s[%s] = NULL\n", szProvider, missing);
        if (strcmp(missing, "ip") != 0) {
            TENVDDNSConfigDel(szProvider);
        }
        return -1;
    }
    Copy(pConf->hostname, sizeof(pConf->hostname), get("hostname"));
    Copy(pConf->username, sizeof(pConf->username), get("username"));
    Copy(pConf->passwd, sizeof(pConf->passwd), get("passwd"));
    const char* net = Value(hash.get(), "net");
    Copy(pConf->net, sizeof(pConf->net), net != nullptr ? net : "LAN");
    if (strcmp(pConf->net, "LAN") == 0) {
        TENVDDNSIpGet("IP_LAN", pConf->ip, sizeof(pConf->ip));
    } else if (strcmp(pConf->net, "PPPOE") == 0) {
        TENVDDNSIpGet("IP_PPPOE", pConf->ip, sizeof(pConf->ip));
    } else {
        Copy(pConf->ip, sizeof(pConf->ip), get("ip"));
    }
    // Sections written before the flag existed read as "no" and are kept.
    const char* heartbeat = Value(hash.get(), "enable_heartbeat");
    Copy(pConf->enable_heartbeat, sizeof(pConf->enable_heartbeat), heartbeat != nullptr ? heartbeat : "no");

    DaemonText(TENV_DDNS_LASTUPDATED_FILE, szProvider, pConf->lastUpdated, sizeof(pConf->lastUpdated), 20);
    DaemonText(TENV_DDNS_STATUS_FILE, szProvider, pConf->status, sizeof(pConf->status), 1024);
    return 1;
}
