#include <sys/file.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "qvx/file_lock.h"
#include "qvx/raii.h"
#include "section_pairs.h"
#include "step_log.h"
#include "updater/config.h"

int RemoveSmbMaxProtocol(const char* path)
{
    // The share configuration is rewritten whole by every writer from what
    // it read: read and written under its lock, as the management software
    // writes it, or a share set meanwhile (or this change) is lost.
    qvx::FileLockHold lock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 10);
    if (!lock.ok()) {
        STEP_LOG_ERR_STATE("Failed to lock %s", path);
        return -1;
    }
    qvx::SzHash global(1024);
    if (!global) {
        STEP_LOG_ERR_STATE("Failed to alloc hash, (%m)");
        return -1;
    }
    if (qvx::updater::ReadSectionPairs(path, "global", global.addr()) <= 0) {
        STEP_LOG_ERR_STATE("TLIBCFileGetSection(%s, %s) fail (%m)", path, "global");
        return -1;
    }
    // Without the key the file stays untouched: this runs at every boot.
    if (TLIBCSzHashGetValue(global.get(), "max protocol") == nullptr) {
        return 0;
    }
    if (TLIBCSzHashRemoveKey(global.get(), "max protocol") == nullptr) {
        STEP_LOG_ERR_STATE("Fail to TLIBCSzHashRemoveKey(%s) for [%s = %s]", "max protocol", "smb2", path);
        return -1;
    }
    if (TLIBCFileSetSection(path, "global", "global", global.get(), "\t%s=%s\n") != 1) {
        STEP_LOG_ERR_STATE("TLIBCFileSetSection(%s, %s) fail", path, "global");
        return -1;
    }
    return 0;
}
