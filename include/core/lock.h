// Named inter-process file locks: flock on empty files under "/tmp/lock/",
// one bit of a 32-bit word per file, counted per process so that code holding
// a lock can call functions that take it again.
#pragma once

#include <sys/file.h>

// Lock bits. A request is the OR of bits and a flock operation in bits 0-3
// (LOCK_SH 1, LOCK_EX 2, LOCK_NB 4; callers use 5 or 6).
enum : unsigned {
    TLIBC_LOCK_TENVINFO = 0x800,
    TLIBC_LOCK_PW = 0x10,
    TLIBC_LOCK_GR = 0x20,
    TLIBC_LOCK_RC = 0x80,
    TLIBC_LOCK_HOST = 0x100,
    TLIBC_LOCK_SMB = 0x40,
    TLIBC_LOCK_EXPORTS = 0x200,
    TLIBC_LOCK_NW = 0x400,
    TLIBC_LOCK_APPLE = 0x1000,
    TLIBC_LOCK_SNMP = 0x2000,
    TLIBC_LOCK_WIN = 0x4000,
    TLIBC_LOCK_TAPEBKP = 0x8000,
    TLIBC_LOCK_CONNECT = 0x10000,
    TLIBC_LOCK_USBIDMAP = 0x20000,
    TLIBC_LOCK_DUSERUID = 0x40000,
    TLIBC_LOCK_DUSERGID = 0x80000,
    TLIBC_LOCK_FSTAB = 0x100000,
    TLIBC_LOCK_HOTSWAP = 0x200000,
    TLIBC_LOCK_SPACE = 0x400000,
    TLIBC_LOCK_TTYS1 = 0x800000,
    TLIBC_LOCK_SRVMGR = 0x1000000,
    TLIBC_LOCK_TENVMOUNT = 0x2000000,
    TLIBC_LOCK_LUNBKPTASK = 0x4000000,
    TLIBC_LOCK_LUNBKP_ENV = 0x8000000,
    TLIBC_LOCK_PKG = 0x10000000,
    TLIBC_LOCK_FTP_CURRLOG = 0x20000000,
    TLIBC_LOCK_SSHD_REFERNCE = 0x40000000,
    TLIBC_LOCK_SFTP_CURRLOG = 0x80000000,
    TLIBC_LOCK_OP_MASK = 0xF,
};

// Takes every lock of the request, retrying every 50 ms for timeoutSec seconds
// (0: one attempt); 0, or -1 with 0x0400 (or the lock directory's code).
int TLIBCFileLock(int request, int timeoutSec);
// Releases one level of every held lock of bits; 0, or -1 with 0x0500.
int TLIBCFileUnlock(int bits);
// In a forked child before exec: closes every lock file of the process without
// releasing the locks, and zeroes the counts; 0, or -1 when a close fails.
int TLIBCFileLockCloseAll(void);
// Makes sure "/tmp/lock/" and every lock file exist, the caller's (root's)
// alone: the folder 0700 and each file 0600, so that no other user can open
// one and hold its lock. Whatever else stands at the folder's name (a link,
// a file, another's folder, one others could enter) is moved aside whole to
// "/tmp/lock.aside.XXXXXX" and a fresh folder made; 0 or -1.
int TLIBIFileLockCheckDir(void);
