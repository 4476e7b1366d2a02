#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvx/io.h"
#include "qvx/raii.h"
#include "updater/report.h"

// The management software reads this file while the run goes on: never block
// on its lock, and never follow a link planted at the fixed name.
static qvx::Fd OpenReportFile(const char* path)
{
    qvx::Fd fd(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        // Made 0644 whatever the umask: the management software reads it.
        fd.reset(open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd && fchmod(fd.get(), 0644) != 0) {
            fd.reset();
        } else if (!fd && errno == EEXIST) {
            fd.reset(open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    if (!fd) {
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return qvx::Fd();
    }
    return fd;
}

int UPDTWriteFileLocked(const char* path, const char* text, int retry)
{
    if (path == nullptr || text == nullptr) {
        return -1;
    }
    qvx::Fd fd = OpenReportFile(path);
    if (!fd) {
        return -1;
    }
    bool locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    for (int i = 0; !locked && retry != 0 && i < 20; ++i) {
        usleep(337);
        locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    if (!locked) {
        return -2;
    }
    // Written straight to the descriptor (fresh, so at the file's start), so
    // the record is complete in the file before the lock is given back.
    int ret = qvx::WriteAll(fd.get(), text, strlen(text)) ? 0 : -3;
    flock(fd.get(), LOCK_UN);
    if (fd.close() != 0 && ret == 0) {
        ret = -3;
    }
    return ret;
}
