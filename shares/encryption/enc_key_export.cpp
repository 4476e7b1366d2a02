#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"

namespace qvx::shares::enc {
namespace {

int WriteExport(const char* szName, int fd)
{
    if (printf("Content-Type:application/octet-stream\n") < 0 ||
        printf("Content-Disposition:inline; filename=\"%s.key\"\n\n", szName) < 0) {
        TLIBC_LOG_ERR("after write");
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    char block[64];
    for (;;) {
        ssize_t n = read(fd, block, sizeof(block));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        if (n == 0) {
            break;
        }
        if (fwrite(block, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
            TLIBC_LOG_ERR("after write");
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            return -1;
        }
    }
    if (fflush(stdout) != 0) {
        TLIBC_LOG_ERR("after write");
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}

}  // namespace

int KeyExport(TENV_SHARE_ENC_REQ* pReq)
{
    if (!NameUsable(pReq->szName)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = std::string(TENV_SHARE_ENC_EXPORT_PREFIX) + pReq->szName;
    // Only the file the wrap made is sent: root's own regular file. A link
    // planted at the name in /tmp is not followed, a FIFO not waited on.
    qvx::Fd fd;
    int rc = -1;
    if (qvx::OpenRegular(path.c_str(), O_RDONLY, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        syslog(LOG_DEBUG, "%s:%d %s open failed.", __FILE_NAME__, __LINE__, path.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_NOENT);
    } else {
        rc = WriteExport(pReq->szName, fd.get());
    }
    // The copy is wrapped with a salt every appliance knows: it never stays.
    unlink(path.c_str());
    return rc;
}

}  // namespace qvx::shares::enc
