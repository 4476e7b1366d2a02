#include <fcntl.h>

#include "storage/bios.h"

// Opens the BIOS control device read-write; a descriptor, or -1.
int TENVBiosOpen(void) { return open(TENV_BIOS_DEVICE, O_RDWR | O_CLOEXEC); }
