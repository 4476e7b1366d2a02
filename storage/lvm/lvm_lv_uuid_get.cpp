/*
 * Reads a logical volume's UUID by running lvs for the path, then copies the first output line,
 * trimmed, into the caller's buffer.
 */
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "lvm_internal.h"
#include "qvx/copy_text.h"
#include "qvx/run.h"
#include "storage/lvm.h"

int TENVLVMLVUUIDGet(const char* szLVPath, char* szBuf, int cbBuf)
{
    if (szLVPath == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    const char* head = "lvs --noheading -o lv_uuid ";
    std::string first;
    bool got = false;
    bool ran = storage_lvm::ReadLines(head + qvx::ShellWord(szLVPath), [&](std::string_view line) {
        if (!got) {
            first = line;
            got = true;
        }
    });
    if (!ran) {
        TLIBC_LOG_ERR("Failed to do '%s%s', errno=%m", head, szLVPath);
        return -1;
    }
    // When lvs prints nothing, szBuf is left as it was and 0 is still returned.
    if (got) {
        TLIBCStrTrimSpace(first.data(), nullptr);
        // A cut UUID could be another volume's.
        if (!qvx::CopyWhole(szBuf, static_cast<size_t>(cbBuf), first.c_str())) {
            // The comma sets the error code and then yields -1.
            return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
        }
    }
    return 0;
}
