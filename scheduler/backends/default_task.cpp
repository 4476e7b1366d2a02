#include "backends_internal.h"
#include "core/err.h"
#include "qvx/raii.h"

namespace qvx::sched {

int DefaultTaskFill(TENV_SCHED_TASK* pTask, const char* szName, const char* szAppName)
{
    qvx::SzHash hash(512);
    if (!hash) {
        TLIBC_LOG_ERR("Alloc hash failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const char* const pairs[][2] = {
        {"id", "-1"},         {"name", szName},     {"run hour", "0"}, {"run min", "0"},        {"start year", "0"},
        {"start month", "0"}, {"start day", "0"},   {"app", ""},       {"app name", szAppName}, {"action", ""},
        {"cmd", ""},          {"state", "enabled"}, {"type", "daily"},
    };
    for (const auto& kv : pairs) {
        if (TLIBCSzHashSetValue(hash.addr(), kv[0], kv[1]) < 0) {
            TLIBC_LOG_ERR("Alloc hash failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
    }
    // The empty command decodes to itself; the other rows take the table's
    // defaults (flags, the week, the edit dialog, the repeat window).
    return TENVSchedTaskFromHash(pTask, hash.get()) < 0 ? -1 : 0;
}

}  // namespace qvx::sched
