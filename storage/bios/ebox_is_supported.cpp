#include <sys/ioctl.h>
#include <unistd.h>

#include "qvx/raii.h"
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
    qvx::Fd fd(TENVBiosOpen());
    if (!fd) {
        return 0;
    }
    int word = 0;
    // Words 0 and 3 both mean a board without expansion-unit ports.
    if (ioctl(fd.get(), TENV_BIOS_EBOX_SUPPORT, &word) == 0 && word != 0 && word != 3) {
        gSupported = true;
    }
    return gSupported ? 1 : 0;
}
