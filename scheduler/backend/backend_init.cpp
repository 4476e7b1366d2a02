/*
 * Fills the process registry from a fixed table of built-in back-ends the first time any operation
 * needs it. BackendInit zeroes each entry, gives it the registration's id and lets the back-end's
 * init fill the rest. Completed is set only after every row succeeded, so RegistryReady, which
 * each walk calls first, retries the whole registration after a failure.
 */
#include <cstring>

#include "backend_internal.h"
#include "core/err.h"
#include "scheduler/backend_tenvautopower.h"
#include "scheduler/backend_tenvschedule.h"

namespace qvx::sched {

namespace {

const BackendRegistration kBuiltins[] = {
    {TENV_SCHED_BACKEND_TENVSCHEDULE, "tenvschedule", tenvschedule_init, "tenvschedule_init"},
    {TENV_SCHED_BACKEND_TENVAUTOPOWER, "tenvautopower", tenvautopower_init, "tenvautopower_init"},
    {0, nullptr, nullptr, nullptr},
};

// Constant-initialised: no code runs before main.
Registry gRegistry = {{}, 0, 0, kBuiltins};

}  // namespace

Registry* ProcessRegistry() { return &gRegistry; }

int BackendInit(Registry* reg)
{
    if (reg->completed) {
        return 0;
    }
    // The row with a null init ends the table.
    for (const BackendRegistration* r = reg->registrations; r != nullptr && r->init != nullptr; ++r) {
        if (reg->count >= TENV_SCHED_BACKEND_MAX) {
            TLIBC_LOG_ERR("Too many backends");
            reg->count = 0;
            return -1;
        }
        TENV_SCHED_BACKEND* entry = &reg->entries[reg->count];
        // Zeroing leaves every operation that an init does not set null, and the walks skip null
        // operations.
        memset(entry, 0, sizeof *entry);
        entry->id = r->id;
        if (r->init(r->name, entry) != 0) {
            TLIBC_LOG_ERR("Backend init failed on backends %s.", r->initName);
            // The next operation starts over from an empty registry.
            reg->count = 0;
            return -1;
        }
        reg->count++;
    }
    reg->completed = 1;
    return 0;
}

}  // namespace qvx::sched

// Lets callers register the back-ends ahead of their first task call; once registration has
// succeeded, later calls return 0 at once.
int TENVSchedBackendInit(void) { return qvx::sched::BackendInit(qvx::sched::ProcessRegistry()); }

namespace qvx::sched {

bool RegistryReady(Registry* reg)
{
    if (BackendInit(reg) == 0) {
        return true;
    }
    TLIBC_LOG_ERR("Init backend failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
    return false;
}

}  // namespace qvx::sched
