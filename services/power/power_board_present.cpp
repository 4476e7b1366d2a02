#include <sys/stat.h>

#include <cerrno>

#include "services/power.h"
#include "storage/bios.h"

namespace qvx::services {

bool PowerBoardPresent()
{
    // Only a device node that is not there says "no board"; a look that
    // fails otherwise leaves it as present.
    struct stat st {};
    return lstat(TENV_BIOS_DEVICE, &st) == 0 || errno != ENOENT;
}

}  // namespace qvx::services
