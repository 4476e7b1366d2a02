#include <cstdio>

#include "core/err.h"
#include "qvx/raii.h"
#include "tenvschedule_internal.h"

int tenvschedule_get_default(TENV_SCHED_TASK* pTask)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    qvx::SzHash hash(512);
    if (!hash) {
        TLIBC_LOG_ERR("Alloc hash failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    long next = 0;
    if (tenvschedule_next_id(&next) < 0) {
        TLIBC_LOG_ERR("Get next id failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    char name[64];
    snprintf(name, sizeof name, "Task %ld", next);
    const char* const pairs[][2] = {
        {"id", "-1"},         {"name", name},       {"run hour", "0"}, {"run min", "0"}, {"start year", "0"},
        {"start month", "0"}, {"start day", "0"},   {"app", ""},       {"app name", ""}, {"action", ""},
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
