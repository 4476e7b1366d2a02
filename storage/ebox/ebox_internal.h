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

namespace qvx::ebox {

// ---- 1. Leaf I/O ------------------------------------------------------------

// The "vendorid", "deviceid" and "tenv_device_list" keys of the handle's
// "tenv_pm_info" (size at least 32, 32 and 128); 1 or 0. HasDeviceList: 1
// when "tenv_device_list" is not empty.
int VendorIdGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int DeviceIdGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int DeviceListGet(EBOX_HANDLE* pHandle, char* szBuf, int cbBuf);
int HasDeviceList(EBOX_HANDLE* pHandle);

// "%s%s" of a host folder and a file name into a handle path; 0 when too long.
int HostFilePath(char* szOut, const char* szHostPath, const char* szFile);

// The chip's error-handling state as every pin operation asks it first:
// -1 the ask failed, 1 the kernel is handling an error, 0 normal (also when
// the handle has no ErrorProcessGet).
int ErrorState(EBOX_HANDLE* h);

// The host's semaphore around a read-modify-write of the pins. Lock logs
// "Wait fail" and Unlock "Signal fail"; with bSetCode a failure also sets
// 0x2A00.
int Lock(EBOX_HANDLE* h, bool bSetCode);
void Unlock(EBOX_HANDLE* h, bool bSetCode);

// The answer of the last command: the hexadecimal key "gpio" of the handle's
// "tenv_pm_gpio"; 1 or 0.
int GpioAnswerGet(EBOX_HANDLE* h, unsigned int* pWord);

// ---- 2. Models --------------------------------------------------------------

// 1 when text is a prefix of whole ("KQ" of "KQTR").
int IsPrefixOf(const char* text, const char* whole);

// The full model name of a "Unique" short name of a family ("Unknown" when
// the family has no such model).
const char* Model3xxxName(const char* szUnique);
const char* Model9705Name(const char* szUnique);
extern const char kUnknownModel[];

// The chip family of a "deviceid" value.
enum class Family : int { kNone = 0, k3xxx = 1, k9705 = 2 };
Family ChipFamily(const char* szDeviceId);

// Slot functions every family shares: disk slots and fans of the model.
int ModelMaxDisk(EBOX_HANDLE* h);
int ModelFanCount(EBOX_HANDLE* h);

// ---- 3. Chip families -------------------------------------------------------

// The key readers, semaphore operations and model lookups of every filled handle.
void FillCommon(EBOX_HANDLE* h);
// Fill the operation slots of a chip handle by family, place and model.
void Fill3xxx(EBOX_HANDLE* h, bool bChained, const char* szUnique);
void Fill9705(EBOX_HANDLE* h, bool bChained);

// ---- 4. Unit operations -----------------------------------------------------

// The unit handle's operations.
void FillUnit(EBOX_HANDLE* h);

// ---- 5. Getters -------------------------------------------------------------

// Clears a handle and sets its host number, no semaphore yet, and the paths
// of the host's info and pin files; 0 when a path is too long.
int HandleInit(EBOX_HANDLE* h, const char* szHostPath, int hostNo);

}  // namespace qvx::ebox

// The start of every pin operation: answers failRet when the ask fails (with
// 0x2A00 when bSetCode), busyRet at once while the kernel owns the chip. A
// macro, so that it returns from the operation and the code it sets names the
// operation's own file and line.
#define QVX_EBOX_ERROR_STATE_GUARD(h, bSetCode, failRet, busyRet)                                                      \
    do {                                                                                                               \
        int st_ = qvx::ebox::ErrorState(h);                                                                            \
        if (st_ < 0) {                                                                                                 \
            if (bSetCode) {                                                                                            \
                TLIBC_ERR_SET(TLIBC_ERR_CHILD);                                                                        \
            }                                                                                                          \
            return failRet;                                                                                            \
        }                                                                                                              \
        if (st_ > 0) {                                                                                                 \
            return busyRet;                                                                                            \
        }                                                                                                              \
    } while (0)
