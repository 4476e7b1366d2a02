#include "core/err.h"
#include "storage/vspace.h"

// Kind 1: 1 when a and b differ, else flag and out set. Kind 2: 1 once the
// flag is set, else the flag set when a equals b. Kind 3: the flag set and 1
// when a equals b, else out set when the flag is. Other kinds: 0.
int VSPACEIStageCheck(int kind, long a, long b, int* pFlag, int* pOut)
{
    TLIBC_CHECK_ARG(pFlag != nullptr && pOut != nullptr, 0);
    switch (kind) {
    case 1:
        if (a != b) {
            return 1;
        }
        *pFlag = 1;
        *pOut = 1;
        return 0;
    case 2:
        if (*pFlag == 1) {
            return 1;
        }
        if (a == b) {
            *pFlag = 1;
        }
        return 0;
    case 3:
        if (a == b) {
            *pFlag = 1;
            return 1;
        }
        if (*pFlag != 0) {
            *pOut = 1;
        }
        return 0;
    case 4:
        TLIBC_LOG_ERR("Unknown stage");
        return 0;
    default:
        return 0;
    }
}
