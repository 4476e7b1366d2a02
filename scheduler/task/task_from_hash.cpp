#include <cstdio>
#include <cstring>

#include "core/encoding.h"
#include "core/err.h"
#include "parm_field.h"

using namespace qvx::sched;

// Decodes straight from the hash's value into the field, keeping a byte for
// the NUL: a copy of the Base64 text into a buffer of the field's width would
// cut any command longer than 12285 bytes, and such a task could never be
// loaded again.
static int DecodeCmd(TENV_SCHED_TASK* pTask, const char* encoded)
{
    const size_t len = strlen(encoded);
    size_t decoded = len / 4 * 3;
    if (len >= 4 && encoded[len - 1] == '=') {
        decoded -= encoded[len - 2] == '=' ? 2 : 1;
    }
    if (decoded > sizeof pTask->cmd - 1) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        TLIBC_LOG_ERR("Base64 decoding failed. [%s] [0x%04X %s:%d]", encoded, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    int n = static_cast<int>(sizeof pTask->cmd - 1);
    const int ok = TENVEncodingBase64Decode(encoded, len, pTask->cmd, &n);
    pTask->cmd[n] = '\0';
    if (!ok) {
        TLIBC_LOG_ERR("Base64 decoding failed. [%s] [0x%04X %s:%d]", encoded, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int TENVSchedTaskFromHash(TENV_SCHED_TASK* pTask, const TLIBSZHASH* pHash)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pHash, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    const char* cmd = nullptr;
    for (int i = 0; parm_table[i].key != nullptr; ++i) {
        const TENV_SCHED_PARM& row = parm_table[i];
        if (!row.enabled) {
            continue;
        }
        const char* text = TLIBCSzHashGetValue(pHash, row.key);
        if (text == nullptr) {
            if (row.mandatory) {
                TLIBC_LOG_ERR("Get hash value failed. key:[%s]. [0x%04X %s:%d]", row.key, TLIBCErrGet(),
                              TLIBCErrGetFile(), TLIBCErrGetLine());
                return -1;
            }
            text = row.def;
        }
        void* field = ParmField(pTask, row);
        if (row.enum_list != nullptr) {
            // An unknown name keeps what the field held.
            const int value = TENVSchedEnumValueGet(row.enum_list, text);
            if (value != -1) {
                *static_cast<int*>(field) = value;
            }
        } else if (row.fnFromHashStr != nullptr) {
            if (row.fnFromHashStr(field, text) < 0) {
                TLIBC_LOG_ERR("parm_table[%d].fnFromHashStr failed.", i);
                return -1;
            }
        } else if (ParmIsCmd(row)) {
            cmd = text;  // decoded once every other field is filled
        } else {
            snprintf(static_cast<char*>(field), row.size, "%s", text);
        }
    }
    return cmd != nullptr ? DecodeCmd(pTask, cmd) : 0;
}
