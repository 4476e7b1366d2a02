#include "storage/smart.h"

int SmartBoardTypeGet() { return 0; }

SmartCommandInterface SmartCommandInterfaceGet(const char* szDevPath)
{
    // Only board type 0 exists here; it chooses between the two SATA drivers.
    if (SmartBoardTypeGet() == 0 && TENVDiskIsMvSocDriver(szDevPath) == 1) {
        return marvell_command_interface;
    }
    return ata_command_interface;
}
