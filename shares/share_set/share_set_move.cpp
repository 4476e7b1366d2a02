#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "share_set_internal.h"
#include "shares/share_move.h"

namespace qvx::shares {

int ShareSetMoveCopy(ShareSetCall& call)
{
    // Clients lose the share while its data is copied; the record that ends
    // the call (new, or the old one put back) carries no block.
    qvx::Malloced<TENV_SHARE> blocked(TENVShareAlloc(call.pOld));
    if (!blocked) {
        return -1;
    }
    call.oldDisturbed = true;
    if (SHAREIBlockShare(call.pDb, blocked.get(), call.szOldName) != 0) {
        return -1;
    }
    // Whatever the copy leaves in "@tmp" goes if the call fails.
    call.copiedToTmp = true;
    if (TENVShareMove(call.source.c_str(), call.pNew->szPath, TENV_SHARE_MOVE_COPY_TMP, call.pCopyOpt) < 0) {
        TLIBC_LOG_ERR("Failed to Copy share's data: step=0x%X, oldpath=%s, newpath=%s", TENV_SHARE_MOVE_COPY_TMP,
                      call.source.c_str(), call.pNew->szPath);
        return -1;
    }
    return 0;
}

int ShareSetMoveFinish(ShareSetCall& call, bool success)
{
    const char* from = call.source.c_str();
    const char* to = call.pNew->szPath;
    if (success) {
        if (TENVShareMove(from, to, TENV_SHARE_MOVE_FROM_TMP, call.pCopyOpt) < 0) {
            TLIBC_LOG_ERR("Failed to Move tmp data to new share: old path: %s, new path: %s", from, to);
            return -1;
        }
        call.copiedToTmp = false;
        return 0;
    }
    // The call has failed already: its error stays the one reported.
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    TENVShareMove(from, to, TENV_SHARE_MOVE_CLEAN_TMP, call.pCopyOpt);
    call.copiedToTmp = false;
    TLIBCErrSet(err, errFile, errLine);
    return 0;
}

}  // namespace qvx::shares
