#include <sys/ioctl.h>
#include <unistd.h>

#include "storage/bios.h"

namespace {
// Only a "yes" is remembered: a board without support is asked again, so a
// device that appears later is seen.
bool gSupported = false;
}  // namespace

int TENVEBoxIsSupported(void)
{
    if (gSupported) {
        return 1;
    }
    int fd = TENVBiosOpen();
    if (fd < 0) {
        return 0;
    }
    int word = 0;
    // Words 0 and 3 both mean a board without expansion-unit ports.
    if (ioctl(fd, TENV_BIOS_EBOX_SUPPORT, &word) == 0 && word != 0 && word != 3) {
        gSupported = true;
    }
    close(fd);
    return gSupported ? 1 : 0;
}
