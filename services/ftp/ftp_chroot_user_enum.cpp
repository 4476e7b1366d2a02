#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "services/ftp.h"

// Case-insensitive order, as the FTP daemon compares user names.
static constexpr int kCaseSorted = 0x10;

static bool Push(TLIBSZLIST** ppList, const char* szName)
{
    if (TLIBCSzListPush(ppList, szName) < 0) {
        syslog(LOG_ERR, "%s(%d) TLIBCSzListPush failed!! err=[%d]", "TENVFtpChrootUserEnum", __LINE__, TLIBCErrGet());
        return false;
    }
    return true;
}

int TENVFtpChrootUserEnum(TLIBSZLIST** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr && *ppList != nullptr, -1);
    bool userHome = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "enableduserhome", "yes", 0) == 1;
    // Never waited on: a FIFO or anything else at the name is refused.
    qvx::Fd fd;
    struct stat st {};
    const qvx::Opened opened = qvx::OpenRegular(TENV_FTP_CHROOT_FILE, O_RDONLY, qvx::Trust::kAny, &fd, &st);
    if (opened == qvx::Opened::kAbsent) {
        return 0;
    }
    if (opened != qvx::Opened::kOk) {
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", __func__, __LINE__, strerror(errno));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    qvx::SzList domain(TLIBCSzListAlloc(512));
    if (!domain || TLIBCSzListSort(*ppList, kCaseSorted) < 0 || TLIBCSzListSort(domain.get(), kCaseSorted) < 0) {
        return -1;
    }
    qvx::conf::LineSource lines;
    lines.Attach(fd.get(), st.st_size);
    while (lines.Next()) {
        char* name = lines.CString();
        size_t n = lines.size();
        // Only the line end goes: a last line without one keeps its last letter.
        while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\r')) {
            name[--n] = '\0';
        }
        if (n == 0 || name[0] == '#') {
            continue;
        }
        if (strchr(name, '\\') == nullptr) {
            if (!Push(ppList, name)) {
                return -1;
            }
        } else if (userHome && !Push(domain.addr(), name)) {
            return -1;
        }
    }
    if (lines.Failed()) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    // Domain users are confined only where they have home folders.
    if (userHome && domain.get()->nItem > 0 && TLIBCSzListOr(ppList, domain.get(), 0) == nullptr) {
        return -1;
    }
    return (*ppList)->nItem;
}
