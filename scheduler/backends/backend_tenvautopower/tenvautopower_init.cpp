/*
 * Fills a backend registry entry with the power functions, once the given name is exactly
 * "tenvautopower", so that each operation of the entry reaches this backend's function for it.
 */
#include <cstring>

#include "core/err.h"
#include "tenvautopower_internal.h"

int tenvautopower_init(const char* szName, TENV_SCHED_BACKEND* pBackend)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szName, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pBackend, -1);
    // Another name returns -1 before any field of pBackend is written.
    if (strcmp(szName, "tenvautopower") != 0) {
        TLIBC_LOG_ERR("backend name is mismatch for tenvautopower!! [%s]", szName);
        return -1;
    }
    // The registry has written the id.
    pBackend->name = szName;
    pBackend->sync_all = tenvautopower_sync;
    pBackend->create = tenvautopower_create;
    pBackend->edit = tenvautopower_edit;
    pBackend->remove_by_id = tenvautopower_remove;
    pBackend->get_default = tenvautopower_get_default;
    pBackend->owns_id = tenvautopower_owns_id;
    pBackend->get_by_id = tenvautopower_get_by_id;
    pBackend->run = tenvautopower_run;
    pBackend->list = tenvautopower_list;
    return 0;
}
