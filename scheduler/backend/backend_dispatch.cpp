/*
 * Runs one create, edit or get-default operation on the back-end that a task names in its backend
 * field. Info maps the operation to the name used in log lines and to the matching function member
 * of a registry entry. DispatchByBackend first makes sure the registry is filled, then walks its
 * entries in order.
 */
#include "backend_internal.h"
#include "core/err.h"

namespace qvx::sched {

namespace {

struct OpInfo {
    const char* name;
    int (*TENV_SCHED_BACKEND::*member)(TENV_SCHED_TASK*);
};

// Any value other than Create or Edit falls through to get_default.
OpInfo Info(BackendOp op)
{
    switch (op) {
    case BackendOp::Create:
        return {"create", &TENV_SCHED_BACKEND::create};
    case BackendOp::Edit:
        return {"edit", &TENV_SCHED_BACKEND::edit};
    case BackendOp::GetDefault:
        break;
    }
    return {"get_default", &TENV_SCHED_BACKEND::get_default};
}

}  // namespace

int DispatchByBackend(Registry* reg, BackendOp op, TENV_SCHED_TASK* pTask, bool* pNone)
{
    if (pNone != nullptr) {
        *pNone = false;
    }
    if (!RegistryReady(reg)) {
        return -1;
    }
    const OpInfo info = Info(op);
    for (int i = 0; i < reg->count; ++i) {
        const TENV_SCHED_BACKEND& entry = reg->entries[i];
        auto fn = entry.*info.member;
        // An entry with the right id but no function for this operation is skipped, so a later
        // entry with the same id can still serve it.
        if (entry.id != pTask->backend || fn == nullptr) {
            continue;
        }
        const int rc = fn(pTask);
        if (rc < 0) {
            TLIBC_LOG_ERR("Failed to %s for backend [%ld] id:[%ld] [0x%04X %s:%d]", info.name, static_cast<long>(i),
                          static_cast<long>(pTask->id), TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        }
        return rc;
    }
    TLIBC_LOG_ERR("No %s backend (%ld) is found for task [%ld] ", info.name, static_cast<long>(pTask->backend),
                  static_cast<long>(pTask->id));
    TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
    if (pNone != nullptr) {
        *pNone = true;
    }
    return -1;
}

}  // namespace qvx::sched
