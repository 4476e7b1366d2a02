// The one in-place append of the editors: what it adds stands whole at the
// end of the file, or the file is cut back to what it was.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"

namespace qvx::conf {

int AppendInPlace(int fd, const char* file, bool lineFeedFirst, const std::function<int(Writer&)>& write)
{
    const off_t old = lseek(fd, 0, SEEK_END);
    if (old < 0) {
        TLIBC_LOG_ERR("seeking the end of %s failed, errno=%d/%m", file, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    char last = '\n';
    if (lineFeedFirst && old > 0 && pread(fd, &last, 1, old - 1) != 1) {
        TLIBC_LOG_ERR("reading %s failed, errno=%d/%m", file, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    Writer out;
    out.Attach(fd, 4096);
    if (last != '\n') {
        out.Put('\n');  // so that the old last line and the new text stay apart
    }
    if (write(out) == 0) {
        if (out.Flush() && fsync(fd) == 0) {
            return 1;
        }
        int err = out.Failed() ? out.Error() : errno;
        TLIBC_LOG_ERR("appending to %s failed, errno=%d/%s", file, err, strerror(err));
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
    }
    // Part of the text may have reached the file (a full file system takes
    // what fits): a reader would take a cut line for a whole one.
    if (ftruncate(fd, old) != 0 || fsync(fd) != 0) {
        TLIBC_LOG_ERR("cutting %s back to %lld bytes failed, errno=%d/%m", file, static_cast<long long>(old), errno);
    }
    return -1;
}

}  // namespace qvx::conf
