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

// Requests of the power schedule, the standby power (EuP) bits and the board's
// command codes. Their arguments are built byte by byte; the 32-bit words in
// them are in the host's byte order, since the kernel reads them natively.
//
// The power-on schedule: a TENV_BIOS_POWERON_RECORD_SIZE-byte record.
#define TENV_BIOS_POWERON_SET 0xC1344B13UL
// The standby-power query: null argument, the request's result is the answer.
#define TENV_BIOS_EUP_QUERY 0xC0044BDAUL
// A super-I/O register: 3 bytes (logical device, register, value).
#define TENV_BIOS_SIO_READ 0xC0034BD8UL
#define TENV_BIOS_SIO_WRITE 0xC0034BD9UL
// A command code for the board: TENV_BIOS_UART_CMD_SIZE bytes.
#define TENV_BIOS_UART_CMD 0xC0884B01UL

// count (32-bit), enabled (32-bit), 100 entries of minute, hour, weekday mask.
#define TENV_BIOS_POWERON_RECORD_SIZE 308
#define TENV_BIOS_POWERON_MAX 100
// code (32-bit), length (32-bit), 128 data bytes.
#define TENV_BIOS_UART_CMD_SIZE 136
#define TENV_BIOS_UART_CMD_DATA 128
