#include <cstring>

#include "core/encoding.h"
#include "core/err.h"
#include "parm_field.h"
#include "qvx/raii.h"

using namespace qvx::sched;

namespace {

constexpr size_t kNumberBuf = 4095;
constexpr size_t kCmdBase64Buf = 32768;
// The widest value but the command: a 4096-byte text field.
constexpr size_t kValueBuf = 4096;

// Newlines and carriage returns become blanks: the section writer of the task
// store refuses a value holding either. At most len bytes of value are taken.
int SetValue(TLIBSZHASH** ppHash, const char* key, const char* value, size_t len = kValueBuf - 1)
{
    char flat[kValueBuf];
    size_t n = strnlen(value, len < kValueBuf ? len : kValueBuf - 1);
    for (size_t i = 0; i < n; ++i) {
        flat[i] = value[i] == '\n' || value[i] == '\r' ? ' ' : value[i];
    }
    flat[n] = '\0';
    if (TLIBCSzHashSetValue(ppHash, key, flat) < 0) {
        TLIBC_LOG_ERR("Set hash value failed. key:[%s], val:[%s]. [0x%04X %s:%d]", key, flat, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int SetCmd(TLIBSZHASH** ppHash, const TENV_SCHED_TASK* pTask)
{
    qvx::Malloced<char> encoded(static_cast<char*>(malloc(kCmdBase64Buf)));
    if (!encoded || !TENVEncodingBase64Encode(pTask->cmd, strnlen(pTask->cmd, sizeof pTask->cmd), encoded.get(),
                                              kCmdBase64Buf, 0)) {
        TLIBC_LOG_ERR("Base64 encoding failed. [%s] [0x%04X %s:%d]", pTask->cmd, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    if (TLIBCSzHashSetValue(ppHash, "cmd", encoded.get()) < 0) {
        TLIBC_LOG_ERR("set hash failed. key:[cmd], val:[%s] [0x%04X %s:%d]", encoded.get(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

}  // namespace

int TENVSchedTaskToHash(TLIBSZHASH** ppHash, const TENV_SCHED_TASK* pTask)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != ppHash, -1);
    TLIBC_CHECK_ARG(((void *)0) != *ppHash, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    TLIBCSzHashRemoveAll(*ppHash);
    char number[kNumberBuf];
    for (int i = 0; parm_table[i].key != nullptr; ++i) {
        const TENV_SCHED_PARM& row = parm_table[i];
        if (!row.enabled) {
            continue;
        }
        const void* field = ParmField(pTask, row);
        if (row.enum_list != nullptr) {
            // A value without a name is left out; loading falls back to the default.
            const char* name = TENVSchedEnumNameGet(row.enum_list, *static_cast<const int*>(field));
            if (name != nullptr && SetValue(ppHash, row.key, name) < 0) {
                return -1;
            }
        } else if (row.ToHashStr != nullptr) {
            if (row.ToHashStr(const_cast<void*>(field), number, sizeof number) < 0) {
                TLIBC_LOG_ERR("parm_table[%d].ToHashStr failed.", i);
                return -1;
            }
            if (SetValue(ppHash, row.key, number) < 0) {
                return -1;
            }
        } else if (ParmIsCmd(row)) {
            // Encoded from the field itself, so its newlines survive.
            if (SetCmd(ppHash, pTask) < 0) {
                return -1;
            }
        } else {
            if (SetValue(ppHash, row.key, static_cast<const char*>(field), row.size) < 0) {
                return -1;
            }
        }
    }
    return 0;
}
