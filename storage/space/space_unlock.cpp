/*
 * Releases a space lock by stepping its semaphore up by one; a negative id is refused.
 */
#include "core/err.h"
#include "qvx/sem.h"
#include "storage/space_lock.h"

int TENVSpaceUnlock(int semId)
{
    TLIBC_CHECK_ARG(semId >= 0, -1);
    if (!qvx::SemStep(semId, 1)) {
        TLIBC_LOG_ERR("semop fail semid %d errno = %m\n", semId);
        return TLIBC_ERR_SET(TLIBC_ERR_UNLOCK), -1;
    }
    return 0;
}
