/*
 * Removes a DDNS provider: first its entries in the daemon's status and last-updated files, then,
 * under the store lock, its section of the config file. A failed daemon entry stops the call
 * before the config file is touched.
 */
#include <cerrno>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "ddns/ddns_internal.h"
#include "qvx/store_lock.h"
#include "services/ddns.h"

namespace {

// The daemon's entry for the provider; 0 also when it had none.
int RemoveEntry(const char* file, const char* provider)
{
    // A missing or untrusted file counts as success, as does a key that was removed.
    if (TLIBCFileExist(file) != 1 || !qvx::ddns::InTmpTrusted(file) || TLIBCFileRemoveKey(file, provider) >= 0) {
        return 0;
    }
    TLIBC_LOG_ERR("Failed to remove key [%s] from [%s], errno = %d (TLIB ErrCode [%X])", provider, file, errno,
                  TLIBCErrGet());
    return -1;
}

}  // namespace

int TENVDDNSConfigDel(const char* szProvider)
{
    if (szProvider == nullptr) {
        TLIBCErrSetCode(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (RemoveEntry(TENV_DDNS_STATUS_FILE, szProvider) != 0 ||
        RemoveEntry(TENV_DDNS_LASTUPDATED_FILE, szProvider) != 0) {
        return -1;
    }
    qvx::StoreLock lock(qvx::ddns::kStore);
    if (!lock.ok()) {
        return -1;
    }
    if (TLIBCFileExist(TENV_DDNS_CONF_FILE) != 1) {
        return 0;
    }
    return TLIBCFileRemoveSection(TENV_DDNS_CONF_FILE, szProvider);
}
