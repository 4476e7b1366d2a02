#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileGetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf, int flags)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr, -1);
    TLIBC_CHECK_ARG(flags >= 0, -1);
    TLIBC_CHECK_ARG(szBuf != nullptr || cbBuf == 0, -1);

    qvx::File fp = qvx::conf::OpenToRead(szFile);
    if (!fp) {
        return -1;
    }
    std::string_view key(szKey);
    qvx::conf::LineReader lines(fp.get());
    long result = 0;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (qvx::conf::IsComment(line)) {
            continue;
        }
        qvx::conf::KeyLine kl = qvx::conf::SplitKeyLine(line);
        if (kl.key != key) {
            continue;
        }
        // An empty value reads as absent and keeps what an earlier line gave.
        if (!kl.value.empty()) {
            result = static_cast<long>(kl.value.size()) + 1;
            if (szBuf != nullptr && result <= cbBuf) {
                memcpy(szBuf, kl.value.data(), kl.value.size());
                szBuf[kl.value.size()] = '\0';
            }
        }
        if (!(flags & TLIBC_FILE_LAST)) {
            break;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    if (szBuf != nullptr && result > cbBuf) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    if (result == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    return static_cast<int>(result);
}
