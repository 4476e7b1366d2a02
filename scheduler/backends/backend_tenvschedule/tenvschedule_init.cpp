#include <cstring>

#include "core/err.h"
#include "tenvschedule_internal.h"

int tenvschedule_init(const char* szName, TENV_SCHED_BACKEND* pBackend)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szName, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pBackend, -1);
    if (strcmp(szName, "tenvschedule") != 0) {
        TLIBC_LOG_ERR("backend name is mismatch for tenvschedule!! [%s]", szName);
        return -1;
    }
    // The registry has written the id. Every id may be ours: no owns-id.
    pBackend->name = szName;
    pBackend->sync_all = tenvschedule_sync;
    pBackend->create = tenvschedule_create;
    pBackend->edit = tenvschedule_edit;
    pBackend->remove_by_id = tenvschedule_remove;
    pBackend->get_default = tenvschedule_get_default;
    pBackend->owns_id = nullptr;
    pBackend->get_by_id = tenvschedule_get_by_id;
    pBackend->run = tenvschedule_run;
    pBackend->list = tenvschedule_list;
    return 0;
}
