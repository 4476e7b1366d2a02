#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "updater/report.h"

// The message file is a fixed name in /tmp: the editor must never read through
// a link planted there, nor wait on a FIFO. A missing file is made here,
// exclusively, so that nothing can be planted between this look and the
// editor's own open (in the sticky /tmp no one else can replace our file).
static bool MessageFileIsRegular(void)
{
    for (int tries = 0; tries < 2; ++tries) {
        qvx::Fd fd(open(UPDT_MESSAGE_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd && errno == ENOENT) {
            fd.reset(open(UPDT_MESSAGE_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (fd || errno != EEXIST) {
                // 0644 whatever the umask: the management software reads it.
                return fd && fchmod(fd.get(), 0644) == 0;
            }
            continue;  // someone made it meanwhile: look at what it is
        }
        struct stat st;
        return fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return false;
}

int UPDTWriteExtraMsg(const char* sentence)
{
    if (!MessageFileIsRegular()) {
        TLIBC_LOG_ERR("%s is not a regular file, message not written", UPDT_MESSAGE_FILE);
        return -1;
    }
    return TLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, UPDT_MESSAGE_KEY, sentence, UPDT_MESSAGE_FORMAT);
}
