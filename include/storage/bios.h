// The board's BIOS control device "/dev/tenvbios": power-on schedule, standby
// power state, super-I/O register, hardware events and the expansion-unit
// support word live behind it.
#pragma once

#define TENV_BIOS_DEVICE "/dev/tenvbios"

// The read of the expansion-unit support word: _IOR('K', 0x29, int).
#define TENV_BIOS_EBOX_SUPPORT 0x80044B29UL

// A descriptor of the device opened for reading and writing, or -1. The caller
// closes it.
int TENVBiosOpen(void);

// 1 when the board supports expansion units, else 0. A positive answer is kept
// for the life of the process; a negative one is asked again next time.
int TENVEBoxIsSupported(void);
