#include "run/run.h"

#include <string>

#include "core/err.h"
#include "core/proc.h"
#include "updater/image.h"
#include "updater/state.h"

namespace qvx::updater {

// A failed rollback keeps the backup: it is then the only copy of the old flash.
void RollBack(Run* run, bool rollback)
{
    if (rollback && !gbGroupUpdate && UPDTRollBack(run->fis.get(), run->fisCount) != 0) {
        TLIBC_LOG_ERR("UPDTRollBack() fail");
        return;
    }
    std::string path = std::string(gszUpdateDir) + "/" + UPDT_BACKUP_DIR;
    int ret = TLIBCProcExec("/bin/rm", "-rf", path.c_str(), nullptr);
    if (ret != 0) {
        TLIBC_LOG_ERR("fail to remove %s [%d]", path.c_str(), ret);
    }
}

}  // namespace qvx::updater
