#include "core/err.h"
#include "core/file.h"
#include "qvx/replace_file.h"
#include "qvx/rewrite.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

int StoreCopy(const char* src, const char* dst)
{
    return ReplaceFile(dst, [src](FileSink& out) {
        conf::FileLines lines;
        if (!lines.Open(src)) {
            return false;
        }
        while (lines.Next()) {
            out.Write(lines.view());
        }
        if (lines.Failed()) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return false;
        }
        return true;
    });
}

}  // namespace

int StoreCopyOver(const char* src, const char* dst)
{
    if (StoreCopy(src, dst) != 0) {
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
