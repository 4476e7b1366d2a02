#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/info.h"
#include "storage/ha.h"

int TENVHAIsRunning(void)
{
    // lstat: a marker counts as it stands, a link is never followed.
    struct stat st;
    if (lstat(kHARunningMarker, &st) == 0) {
        return 1;
    }
    if (lstat(kHANotRunningMarker, &st) == 0) {
        return 0;
    }
    if (TLIBCConfKeyIsYes("support_ha") == 1 && TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runha", "yes", 0) == 1) {
        return 1;
    }
    // Remembered for the next callers. Made exclusively and never through a
    // link planted at the name; a file already there is left as it is.
    int fd = open(kHANotRunningMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
    }
    return 0;
}
