#include <sys/stat.h>
#include <unistd.h>

#include "ea_internal.h"
#include "qvx/run.h"

namespace ea {

bool CopyOnto(const char* szSrc, const char* szDst)
{
    struct stat st;
    if (lstat(szDst, &st) == 0 && !S_ISREG(st.st_mode)) {
        unlink(szDst);
    }
    return qvx::Run(qvx::Program({"/bin/cp", "-f", szSrc, szDst})).Ok();
}

}  // namespace ea
