// Making a stream's written bytes durable.
#include <unistd.h>

#include "core/err.h"
#include "shares/ea.h"

int EASFlush(TENV_EAS* pEAS)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    if (fsync(pEAS->fd) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return 0;
}
