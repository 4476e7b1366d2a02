#include <cstdio>

#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

bool StoreCopyInto(const char* src, FILE* out)
{
    File in(fopen(src, "re"));
    if (!in) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    char buf[16384];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in.get())) > 0) {
        if (fwrite(buf, 1, n, out) != n) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            return false;
        }
    }
    if (ferror(in.get())) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return false;
    }
    return true;
}

int StoreCopyOver(const char* src, const char* dst)
{
    if (ReplaceFile(dst, [src](FILE* out) { return StoreCopyInto(src, out); }) != 0) {
        TLIBC_LOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", src, dst, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int StoreRunCopyEnsure()
{
    if (TLIBCFileExist(TENV_SCHED_STORE_RUN) || !TLIBCFileExist(TENV_SCHED_STORE)) {
        return 0;
    }
    return StoreCopyOver(TENV_SCHED_STORE, TENV_SCHED_STORE_RUN);
}

}  // namespace qvx::sched
