#include <sys/stat.h>

#include "core/err.h"
#include "staged_form.h"
#include "updater/stage.h"
#include "updater/state.h"

namespace qvx::updater {

void RemoveStagedSince(const struct timespec& since)
{
    qvx::Fd vol = OpenStagingVolume();
    if (!vol) {
        return;
    }
    for (const char* name : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
        struct stat st {};
        if (StagedFormAt(vol.get(), name, &st) <= 0) {
            continue;
        }
        // A change at the record's own tick of the clock may be the
        // interrupted run's: only a form changed strictly before it is an
        // earlier run's.
        const bool before = st.st_ctim.tv_sec < since.tv_sec ||
                            (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec < since.tv_nsec);
        if (before) {
            continue;
        }
        if (RemoveStaged(vol.get(), name)) {
            TLIBC_LOG_ERR("removed %s/%s: staged by the interrupted update", gszVolume, name);
        }
    }
}

}  // namespace qvx::updater
