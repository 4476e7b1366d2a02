#include "qvx/remove_tree.h"
#include "run/run.h"

#include <string>

#include "core/err.h"
#include "updater/boot.h"
#include "updater/image.h"
#include "updater/state.h"

namespace qvx::updater {

// A failed rollback keeps the backup: it is then the only copy of the old flash.
void RollBack(Run* run, bool rollback)
{
    std::string path = std::string(gszUpdateDir) + "/" + UPDT_BACKUP_DIR;
    if (rollback && !gbGroupUpdate && UPDTRollBack(run->fis.get(), run->fisCount) != 0) {
        TLIBC_LOG_ERR("UPDTRollBack() fail");
        return;
    }
    // The flash is back as it was before the interrupted update: what that
    // update staged for the next boot belongs to the images that are gone.
    if (rollback && !gbGroupUpdate && run->resumed) {
        RemoveStagedSince(run->recordWritten);
    }
    // A group update does not roll back: the backup of the update it resumed
    // is what the flash must go back to.
    if (rollback && gbGroupUpdate && run->resumed) {
        TLIBC_LOG_ERR("keeping %s: the flash is not as it was before the interrupted update", path.c_str());
        return;
    }
    // The record goes first: a cut during the removal then leaves a partial
    // backup that no later run trusts. The boot partition's (the run ended
    // well there) goes with it.
    if (qvx::image::RecordRemove() != 0 || (!rollback && qvx::boot::RecordRemove() != 0)) {
        return;
    }
    if (!qvx::RemoveTree(path.c_str())) {
        TLIBC_LOG_ERR("fail to remove %s [%d]", path.c_str(), -1);
    }
}

}  // namespace qvx::updater
