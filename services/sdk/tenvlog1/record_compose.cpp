/*
 * Builds one event record in a malloc'ed buffer: a fixed head of little-endian fields, then the
 * program name, the user name and up to four texts, each stored without a terminator. Returns the
 * record's length, or 0 with *ppRecord null for a bad argument, an overlong record or no memory.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/err.h"
#include "qvx/le.h"
#include "services/eventlog.h"

int LOGIRecordCompose(unsigned char** ppRecord, int level, int eventCode, const char* szText1, const char* szText2,
                      const char* szText3, const char* szText4)
{
    TLIBC_CHECK_ARG(ppRecord != nullptr, 0);
    *ppRecord = nullptr;
    const char* user = LOGIUserNameGet();
    const char* parts[] = {program_invocation_short_name, user, szText1, szText2, szText3, szText4};
    size_t lens[6];
    size_t total = TENV_LOG_REC_HEAD_SIZE;
    for (int i = 0; i < 6; ++i) {
        // A null text counts as empty: its length field is 0 and no bytes are copied for it.
        lens[i] = parts[i] != nullptr ? strlen(parts[i]) : 0;
        total += lens[i];
    }
    // The length field has 16 bits: a longer record cannot be stored.
    if (total > 0xFFFF) {
        TLIBC_LOG_ERR("event record of %zu bytes is too long", total);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return 0;
    }
    auto* rec = static_cast<unsigned char*>(malloc(total));
    if (rec == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return 0;
    }
    qvx::le::Put16(rec, static_cast<uint16_t>(total));
    qvx::le::Put16(rec + 2, static_cast<uint16_t>(level));
    // Seconds since the epoch, kept in 32 bits.
    qvx::le::Put32(rec + 4, static_cast<uint32_t>(time(nullptr)));
    qvx::le::Put16(rec + 8, static_cast<uint16_t>(lens[0]));
    qvx::le::Put16(rec + 10, static_cast<uint16_t>(lens[1]));
    qvx::le::Put32(rec + 12, static_cast<uint32_t>(eventCode));
    for (int i = 0; i < 4; ++i) {
        qvx::le::Put16(rec + 16 + 2 * i, static_cast<uint16_t>(lens[2 + i]));
    }
    // The strings follow the head in the order of parts: with "ab", "root" and only szText1 "x",
    // the body is "abrootx", seven bytes.
    unsigned char* p = rec + TENV_LOG_REC_HEAD_SIZE;
    for (int i = 0; i < 6; ++i) {
        if (lens[i] > 0) {
            memcpy(p, parts[i], lens[i]);
            p += lens[i];
        }
    }
    *ppRecord = rec;
    return static_cast<int>(total);
}
