#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileAddSection(const char* szFile, const char* szSection, TLIBSZHASH* pPairs, const char* szFormat)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && pPairs != nullptr, -1);
    TLIBC_CHECK_ARG(!qvx::conf::HasLineBreak(szSection), -1);
    // Everything that can be refused is refused before the file is touched:
    // this writer appends in place.
    if (qvx::conf::RefuseLineBreaks(pPairs) != 0) {
        return -1;
    }
    if (!TLIBIFileCheckFormat(szFormat)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Opened for appending and reading, made empty when absent.
    qvx::Fd fd;
    qvx::conf::OpenResult r;
    while ((r = qvx::conf::OpenPlainFile(szFile, O_RDWR | O_APPEND, &fd)) == qvx::conf::OpenResult::Absent) {
        r = qvx::conf::OpenPlainFile(szFile, O_RDWR | O_APPEND | O_CREAT | O_EXCL, &fd);
        if (r != qvx::conf::OpenResult::Failed || errno != EEXIST) {
            break;  // made, or failed; EEXIST: another writer made it meanwhile
        }
    }
    if (r != qvx::conf::OpenResult::Opened) {
        return TLIBC_ERR_SET(r == qvx::conf::OpenResult::StatFailed ? TLIBC_ERR_STAT : TLIBC_ERR_OPEN), -1;
    }
    qvx::File fp(fdopen(fd.get(), "a+"));
    if (!fp) {
        TLIBC_LOG_ERR("fdopen(%s) failed, errno=%d/%m", szFile, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    fd.release();
    bool lastHadNewline = true;
    {
        qvx::conf::LineReader lines(fp.get());
        while (lines.Next()) {
            if (qvx::conf::HeaderNames(lines.view(), szSection)) {
                return 0;
            }
            lastHadNewline = qvx::conf::EndsWithNewline(lines.view());
        }
        if (lines.Failed()) {
            TLIBC_LOG_ERR("reading %s failed", szFile);
            return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
        }
    }
    if (!lastHadNewline && fputc('\n', fp.get()) == EOF) {
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (TLIBIHash2File(fp.get(), szSection, pPairs, szFormat) != 0) {
        return -1;
    }
    if (fflush(fp.get()) != 0 || fsync(fileno(fp.get())) != 0 || fp.close() != 0) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%m", szFile, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    return 1;
}
