#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"

int TLIBCErrLogSet(const char* path, const char* text)
{
    if (path == nullptr || text == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A log lies where others may plant (/var/log): only a regular file of
    // root's alone is written, never through a link.
    qvx::Fd fd;
    if (qvx::OpenOrMakeRegular(path, O_RDWR | O_APPEND, 0666, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // The line goes whole or not at all: a full disk leaves no cut line that
    // the next one would continue.
    int rc = qvx::conf::AppendInPlace(fd.get(), path, false, [text](qvx::conf::Writer& out) {
        out.Write(std::string_view(text));
        out.Put('\n');
        return 0;
    });
    return rc == 1 ? 0 : -1;
}
