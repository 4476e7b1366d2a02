#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/store_lock.h"
#include "services/ddns.h"
#include "updater/config.h"

int UpdateDDNSConf(void)
{
    static const char kFile[] = "/etc/ddns.conf";
    // The maker's provider gains the heartbeat; its host, account and the
    // address it last registered stay exactly as the old system wrote them,
    // so the section is edited in place rather than read and written whole
    // through the provider records.
    // The management software may set providers meanwhile: the look and the
    // change are one, under the store's lock.
    qvx::StoreLock lock(qvx::services::kDdnsStore);
    if (!lock.ok()) {
        TLIBC_LOG_ERR("UpdateDDNSConf for Tenvarix Failed\n");
        return 0;
    }
    char value[64] = "";
    int rc = TLIBCFileGetSectionValue(kFile, "Tenvarix", "enable_heartbeat", value, sizeof(value));
    if (rc != 0 && TLIBCErrGet() != TLIBC_ERR_NOT_FOUND) {
        return 0;  // no such provider (or no settings file)
    }
    // Set already (a second run): nothing to write.
    bool ok = (rc == 0 && strcmp(value, "yes") == 0) ||
              TLIBCFileSetSectionValue(kFile, "Tenvarix", "enable_heartbeat", "yes", "\t%s=%s\n") == 0;
    TLIBC_LOG_ERR("UpdateDDNSConf for Tenvarix %s\n", ok ? "Success" : "Failed");
    return 0;
}
