// Telling the two indexers that a file and its metadata changed.
#include "ea_internal.h"
#include "shares/index.h"

namespace ea {

void Notify(const int* pIndexFlags, int findexOp, int mediaOp, const char* szPath, const char* szOld)
{
    if (pIndexFlags == nullptr || pIndexFlags[1] == 1) {
        TENVEAIndex(szPath, szOld, mediaOp);
    }
    if (pIndexFlags == nullptr || pIndexFlags[0] == 1) {
        TENVIndexFindexAdd(szPath, szOld, findexOp);
    }
}

}  // namespace ea
