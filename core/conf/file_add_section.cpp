#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    if (qvx::conf::RefuseUnwritable(pPairs, false) != 0) {
        return -1;
    }
    if (!TLIBIFileCheckFormat(szFormat)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Opened for appending and reading, made empty when absent; written in
    // place, so never through a link planted at the name.
    qvx::Fd fd;
    struct stat st;
    qvx::conf::OpenResult r;
    bool made = false;
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW;
    while ((r = qvx::conf::OpenPlainFile(szFile, kFlags, &fd, &st)) == qvx::conf::OpenResult::Absent) {
        r = qvx::conf::OpenPlainFile(szFile, kFlags | O_CREAT | O_EXCL, &fd, &st);
        made = r == qvx::conf::OpenResult::Opened;
        // 0644 whatever the umask, as every editor makes a file.
        if (made && fchmod(fd.get(), 0644) != 0) {
            TLIBC_LOG_ERR("chmod(%s) failed, errno=%d/%m", szFile, errno);
            unlink(szFile);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        if (r != qvx::conf::OpenResult::Failed || errno != EEXIST) {
            break;  // made, or failed; EEXIST: another writer made it meanwhile
        }
    }
    if (r != qvx::conf::OpenResult::Opened) {
        return TLIBC_ERR_SET(r == qvx::conf::OpenResult::StatFailed ? TLIBC_ERR_STAT : TLIBC_ERR_OPEN), -1;
    }
    {
        qvx::conf::LineSource lines;
        lines.Attach(fd.get(), st.st_size);
        while (lines.Next()) {
            std::string_view line = lines.view();
            if (line[0] == '[' && qvx::conf::HeaderNames(line, szSection)) {
                return 0;
            }
        }
        if (lines.Failed()) {
            return qvx::conf::ReadFailure(szFile);
        }
    }
    int rc = qvx::conf::AppendInPlace(fd.get(), szFile, true, [&](qvx::conf::Writer& out) {
        return TLIBIHash2File(out, szSection, pPairs, szFormat);
    });
    if (rc != 1 && made) {
        unlink(szFile);  // it was not there before
    }
    return rc;
}
