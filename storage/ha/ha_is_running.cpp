#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/info.h"
#include "root_file.h"
#include "storage/ha.h"

int TENVHAIsRunning(void)
{
    // A marker counts only as root's own file, a link never followed: in /tmp
    // anyone may put one, and it decides whether a space's replicated device
    // is deleted with it.
    if (storage_file::IsRootsFile(kHARunningMarker)) {
        return 1;
    }
    if (storage_file::IsRootsFile(kHANotRunningMarker)) {
        return 0;
    }
    if (TLIBCConfKeyIsYes("support_ha") == 1 && TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runha", "yes", 0) == 1) {
        return 1;
    }
    // Remembered for the next callers. Made exclusively and never through a
    // link planted at the name; a file already there is left as it is.
    int fd = open(kHANotRunningMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        fchmod(fd, 0644);  // whatever the umask
        close(fd);
    }
    return 0;
}
