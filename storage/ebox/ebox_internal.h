// Helpers shared by the expansion-unit sources.
//
// The files call in this order, each only files earlier in it, so that no
// call goes round between files (the operation tables are filled in files
// that never call a getter):
//   1. leaf I/O, on the host's files, pins and semaphore: ebox_info_key_get,
//      ebox_host_has_pm, ebox_host_info_error_process_get, ebox_lock,
//      ebox_gpio_file_write, ebox_gpio_answer_get, ebox_gpio_info,
//      ebox_3xxx_sem, ebox_host_info_list_free;
//   2. models: ebox_model;
//   3. chip families, filling a chip handle's table: ebox_fill_common,
//      ebox_3xxx_fill, ebox_9705_fill;
//   4. unit operations, through the chip handles of the chain:
//      ebox_unit_disk, ebox_unit_power, ebox_unit_wait, and ebox_unit_fill
//      filling the unit handle's table;
//   5. getters of a handle: ebox_handle_get, ebox_unit_handle_get;
//   6. hosts and units: ebox_host_info_merge, ebox_host_info_enum,
//      ebox_disk_locate.
#pragma once

#include "core/err.h"
#include "storage/ebox.h"

// The chip's error-handling state as every pin operation asks it first:
// -1 the ask failed, 1 the kernel is handling an error, 0 normal (also when
// the handle has no ErrorProcessGet).
int EBOXIErrorState(EBOX_HANDLE* h);

// The start of every pin operation: answers failRet when the ask fails (with
// 0x2A00 when bSetCode), busyRet at once while the kernel owns the chip.
#define EBOXI_ERROR_STATE_GUARD(h, bSetCode, failRet, busyRet) \
    do {                                                         \
        int st_ = EBOXIErrorState(h);                            \
        if (st_ < 0) {                                           \
            if (bSetCode) {                                      \
                TLIBC_ERR_SET(TLIBC_ERR_CHILD);                  \
            }                                                    \
            return failRet;                                      \
        }                                                        \
        if (st_ > 0) {                                           \
            return busyRet;                                      \
        }                                                        \
    } while (0)

// 1 when text is a prefix of whole ("KQ" of "KQTR").
int EBOXIIsPrefixOf(const char* text, const char* whole);

// The full model name of a "Unique" short name of a family ("Unknown" when
// the family has no such model).
const char* EBOXIModel3xxxName(const char* szUnique);
const char* EBOXIModel9705Name(const char* szUnique);
extern const char EBOXIUnknownModel[];

// Slot functions every family shares: disk slots and fans of the model.
int EBOXIMaxDiskGet(EBOX_HANDLE* h);
int EBOXIFanCountGet(EBOX_HANDLE* h);

// Fill the operation slots of a chip handle by family, place and model.
void EBOXIFill3xxx(EBOX_HANDLE* h, bool bChained, const char* szUnique);
void EBOXIFill9705(EBOX_HANDLE* h, bool bChained);
// The key readers, semaphore operations and model lookups of every filled handle.
void EBOXIFillCommon(EBOX_HANDLE* h);

namespace qvx::ebox {
// The unit handle's operations.
void FillUnit(EBOX_HANDLE* h);
}  // namespace qvx::ebox

// "%s%s" of a host folder and a file name into a handle path; 0 when too long.
int EBOXIHostFilePath(char* szOut, const char* szHostPath, const char* szFile);
// Clears a handle and sets its host number, no semaphore yet, and the paths
// of the host's info and pin files; 0 when a path is too long.
int EBOXIHandleInit(EBOX_HANDLE* h, const char* szHostPath, int hostNo);

// The chip family of a "deviceid" value: 1 the 3xxx family, 2 the 9705, 0 none.
enum : int { EBOXI_FAMILY_NONE = 0, EBOXI_FAMILY_3XXX = 1, EBOXI_FAMILY_9705 = 2 };
int EBOXIChipFamily(const char* szDeviceId);

// The answer of the last command: the hexadecimal key "gpio" of the handle's
// "tenv_pm_gpio"; 1 or 0.
int EBOXIGpioAnswerGet(EBOX_HANDLE* h, unsigned int* pWord);

// The host's semaphore around a read-modify-write of the pins. Lock logs
// "Wait fail" and Unlock "Signal fail"; with bSetCode a failure also sets
// 0x2A00.
int EBOXILock(EBOX_HANDLE* h, bool bSetCode);
void EBOXIUnlock(EBOX_HANDLE* h, bool bSetCode);
