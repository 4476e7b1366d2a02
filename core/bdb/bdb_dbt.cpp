#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "core/str.h"
#include "crypt/scrambler.h"

// The files are caches rebuilt from their sources, but other programs of the
// appliance read them with this key: never change these values.
static constexpr qvx::ScrambleKey kValueKey = {"Bdb#cAche", "bd1", 0x1BDB0185u};

int TLIBIBdbDbtSet(DBT* dbt, const void* data, size_t size)
{
    if (dbt == nullptr || data == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    dbt->data = const_cast<void*>(data);
    dbt->size = size;
    return 0;
}

int TLIBIBdbDbtEncode(const void* in, size_t len, void* out, size_t outLen)
{
    static qvx::ScrambleTables tables;
    static bool built = false;
    if (in == nullptr || out == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (outLen < len) {
        TLIBC_LOG_ERR("iLen is not enough!!");
        return -1;
    }
    if (!built) {
        built = qvx::ScrambleTablesBuild(kValueKey, &tables);
        if (!built) {
            TLIBC_LOG_ERR("errno=%d/%m, crypt failed.", errno);
            return -1;
        }
    }
    qvx::ScrambleBytes(tables, static_cast<const uint8_t*>(in), len, static_cast<uint8_t*>(out));
    memset(static_cast<uint8_t*>(out) + len, 0, outLen - len);
    return 0;
}

int TLIBIBdbDbtCopyOut(const DBT* src, void** buf, size_t* cbBuf, bool decode)
{
    if (src == nullptr || buf == nullptr || cbBuf == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (src->size == 0) {
        // A size word of 0 beside a live buffer would make the next growth
        // refuse the buffer: hand back none.
        free(*buf);
        *buf = nullptr;
        *cbBuf = 0;
        return 0;
    }
    if (TLIBCCheckAndRealloc(buf, cbBuf, src->size) != 0) {
        TLIBC_LOG_ERR("TLIBCCheckAndRealloc failed. tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (decode) {
        if (TLIBIBdbDbtEncode(src->data, src->size, *buf, *cbBuf) != 0) {
            return -1;
        }
    } else {
        memcpy(*buf, src->data, src->size);
    }
    *cbBuf = src->size;
    return 0;
}
