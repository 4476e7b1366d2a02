/*
 * Helpers the backup-link functions share: a stat check for a regular file, the encryption
 * argument from the unlocked flag, and running a tool.
 */
#include <sys/stat.h>

#include "core/proc.h"
#include "s2s_internal.h"

namespace qvx::shares {

bool IsRegularFile(const char* szPath)
{
    struct stat st {};
    return stat(szPath, &st) == 0 && S_ISREG(st.st_mode);
}

const char* S2SEncArg(const TENV_SHARE* pShare) { return (pShare->flags & TENV_SHARE_ENC_UNLOCKED) != 0 ? "1" : "0"; }

int S2SRun(const char* tool, const char* a1, const char* a2, const char* a3, const char* a4)
{
    return TLIBCProcExec(tool, a1, a2, a3, a4, nullptr);
}

}  // namespace qvx::shares
