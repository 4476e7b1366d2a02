#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileReadLines(const char* szFile, TLIBSZLIST** ppList)
{
    TLIBC_CHECK_ARG(szFile != nullptr && ppList != nullptr && *ppList != nullptr, -1);
    qvx::File fp = qvx::conf::OpenToRead(szFile);
    if (!fp) {
        return -1;
    }
    char piece[1024];
    while (fgets(piece, sizeof(piece), fp.get()) != nullptr) {
        if (TLIBCSzListPush(ppList, piece) < 0) {
            return -1;
        }
    }
    if (ferror(fp.get())) {
        TLIBC_LOG_ERR("reading %s failed", szFile);
        return -1;
    }
    return 0;
}
