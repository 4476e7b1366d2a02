// Process-wide error state of the system library and the helpers every
// function uses to set it and to log a failure.
#pragma once

#include <syslog.h>

// Error codes the core library sets; other subsystems add codes of their own
// in the same space next to the functions that set them.
enum : int {
    TLIBC_ERR_NONE = 0,
    TLIBC_ERR_BUF_TOO_SMALL = 0x0100,
    TLIBC_ERR_NOMEM = 0x0200,
    TLIBC_ERR_PERM = 0x0300,
    TLIBC_ERR_LOCK = 0x0400,
    TLIBC_ERR_UNLOCK = 0x0500,
    TLIBC_ERR_NOENT = 0x0700,
    TLIBC_ERR_OPEN = 0x0900,
    TLIBC_ERR_READ = 0x0A00,
    TLIBC_ERR_WRITE = 0x0B00,
    TLIBC_ERR_LOCK_DIR = 0x0C00,
    TLIBC_ERR_BAD_PARAM = 0x0D00,
    TLIBC_ERR_NOT_FOUND = 0x2000,
    TLIBC_ERR_NO_SECTION = 0x2200,
    TLIBC_ERR_STAT = 0x2700,
    TLIBC_ERR_RENAME = 0x2800,
    TLIBC_ERR_DISK_FULL = 0x2900,
    TLIBC_ERR_CHILD = 0x2A00,
    TLIBC_ERR_TIMEOUT = 0x2E00,
    TLIBC_ERR_FORMAT_STR = 0x3100,
    TLIBC_ERR_BAD_FORMAT = 0x4000,
    TLIBC_ERR_IO = 0x6C00,
    TLIBC_ERR_OPERATION = 0x8000,
    TLIBC_ERR_FILE_TIME = 0x8100,
    TLIBC_ERR_ROFS = 0x8400,
    TLIBC_ERR_PLUGIN_FORK = 0x9700,
    TLIBC_ERR_INTR = 0xA700,
    TLIBC_ERR_DB_FORMAT = 0xB100,
    TLIBC_ERR_DB_READ = 0xB200,
    TLIBC_ERR_DB_WRITE = 0xB300,
    TLIBC_ERR_DB_DELETE = 0xB400,
    TLIBC_ERR_DB_END = 0xB500,
    TLIBC_ERR_KERNEL_CALL = 0xD900,
};

int TLIBCErrSet(int code, const char* file, int line);
void TLIBCErrSetCode(int code);
int TLIBCErrGet(void);
const char* TLIBCErrGetFile(void);
int TLIBCErrGetLine(void);

int TLIBCErrLogSet(const char* path, const char* text);
int TLIBCErrLogReset(const char* path);

// Records a code at the place of failure (source file without directory, and line).
#define TLIBC_ERR_SET(code) TLIBCErrSet((code), __FILE_NAME__, __LINE__)

// A failure line in syslog: "file.cpp:123 " followed by the message.
#define TLIBC_LOG_ERR(fmt, ...) syslog(LOG_ERR, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The argument check every public function starts with: logs the failed
// condition, sets 0x0D00 and returns the function's failure value.
#define TLIBC_CHECK_ARG(cond, failret)                                                                                 \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", __FILE_NAME__, __LINE__, #cond, 0);                  \
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);                                                                        \
            return failret;                                                                                            \
        }                                                                                                              \
    } while (0)
