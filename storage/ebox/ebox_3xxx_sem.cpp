// The host's System V semaphore: every process of the appliance that drives
// the port multiplier's pins takes it around a command and the read of its
// answer.
#include <cerrno>

#include "core/err.h"
#include "qvx/sem.h"
#include "ebox_internal.h"

int TENVEBox3xxxSemGet(EBOX_HANDLE* pHandle, int* pSemId)
{
    TLIBC_CHECK_ARG(pHandle != nullptr && pSemId != nullptr, 0);
    int id = qvx::SemGetOrCreate(static_cast<key_t>(EBOX_SEM_KEY_BASE + pHandle->hostNo));
    if (id < 0) {
        return 0;
    }
    pHandle->semId = id;
    *pSemId = id;
    return 1;
}

// The longest a command of another process holds the pins is the hold of a
// unit's power switch (7 s): a wait twice that long that still gets nothing
// waits on a holder that is stuck, and the call fails rather than hang.
constexpr long kWaitSeconds = 15;

static int SemStep(EBOX_HANDLE* pHandle, short op)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, 0);
    if (pHandle->semId < 0) {
        int id = -1;
        if (!TENVEBox3xxxSemGet(pHandle, &id)) {
            TLIBC_LOG_ERR("TENVEBox3xxxSemGet fail\n");
            return 0;
        }
    }
    // SEM_UNDO: a process that dies holding the pins gives them back.
    if (!(op < 0 ? qvx::SemStepTimed(pHandle->semId, op, kWaitSeconds) : qvx::SemStep(pHandle->semId, op))) {
        TLIBC_LOG_ERR("semop fail semid %d errno %d\n", pHandle->semId, errno);
        return 0;
    }
    return 1;
}

int TENVEBox3xxxWait(EBOX_HANDLE* pHandle) { return SemStep(pHandle, -1); }

int TENVEBox3xxxSignal(EBOX_HANDLE* pHandle) { return SemStep(pHandle, 1); }
