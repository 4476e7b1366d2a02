#include <cstdint>
#include <cstring>
#include <syslog.h>

#include "core/encoding.h"
#include "crypt/scrambler.h"

// Stored passwords scrambled with this key can only be read back with it:
// never change these values.
static constexpr qvx::ScrambleKey kStringKey = {"Qv7#tEnvX", "q7", 0x5EC2E7A1u};

// The tables depend on the key alone, so they are built once per process.
static const qvx::ScrambleTables* TLIBICryptInit(void)
{
    static qvx::ScrambleTables tables;
    static bool built = false;
    if (!built) {
        built = qvx::ScrambleTablesBuild(kStringKey, &tables);
        if (!built) {
            syslog(LOG_ERR, "%s %s(%d): crypt failed", __FILE_NAME__, __func__, __LINE__);
            return nullptr;
        }
    }
    return &tables;
}

static int BufCrypt(const char* func, const void* in, int len, void* out, int* outLen)
{
    if (in == nullptr || out == nullptr || outLen == nullptr || len < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", __FILE_NAME__, func, __LINE__);
        return -1;
    }
    if (*outLen < len) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", __FILE_NAME__, func, __LINE__);
        return -1;
    }
    const qvx::ScrambleTables* t = TLIBICryptInit();
    if (t == nullptr) {
        return -1;
    }
    // in may be out itself: scramble into place before clearing the rest.
    qvx::ScrambleBytes(*t, static_cast<const uint8_t*>(in), static_cast<size_t>(len), static_cast<uint8_t*>(out));
    memset(static_cast<uint8_t*>(out) + len, 0, static_cast<size_t>(*outLen - len));
    *outLen = len;
    return 0;
}

int TENVBufCrypt(const void* in, int len, void* out, int* outLen) { return BufCrypt(__func__, in, len, out, outLen); }

int TENVBufEncrypt(const void* in, int len, void* out, int* outLen) { return BufCrypt(__func__, in, len, out, outLen); }

int TENVBufDecrypt(const void* in, int len, void* out, int* outLen) { return BufCrypt(__func__, in, len, out, outLen); }
