/*
 * Rewrites the crontab's task lines under the write lock.
 */
#include "tenvschedule_internal.h"

int tenvschedule_sync(void)
{
    qvx::sched::StoreWrite write;
    if (!write.ok() || qvx::sched::CrontabSync() != 0) {
        return -1;
    }
    // The staging mark goes only after the crontab follows the store.
    write.Done();
    return 0;
}
