#include "crypt/scrambler.h"

#include <cerrno>
#include <cstring>

#include "qvx/crypt_r.h"

namespace qvx {

namespace {

constexpr size_t kKeyBytes = 13;  // 12 characters of crypt's text and a NUL
constexpr uint32_t kMultiplier = 1103515245u;
constexpr uint32_t kIncrement = 12345u;
constexpr uint32_t kModulus = 32749u;

}  // namespace

bool ScrambleTablesBuild(const ScrambleKey& key, ScrambleTables* t)
{
    // crypt_r keeps any caller's crypt() result intact.
    struct crypt_data cd;
    memset(&cd, 0, sizeof(cd));
    const char* hashed = CryptR(key.password, key.salt, &cd);
    // libxcrypt reports failure with a "*" token rather than NULL.
    if (hashed == nullptr || hashed[0] == '*' || strlen(hashed) < kKeyBytes - 1) {
        if (errno == 0) {
            errno = EINVAL;
        }
        return false;
    }
    uint8_t k[kKeyBytes] = {};
    memcpy(k, hashed, kKeyBytes - 1);

    uint32_t state = key.seed;
    for (uint8_t b : k) {
        state = state * 31u + b;
    }
    bool paired[256] = {};
    for (int pos = 0; pos < 256; ++pos) {
        t->p[pos] = static_cast<uint8_t>(pos);
    }
    for (int pos = 255; pos >= 0; --pos) {
        state = state * kMultiplier + kIncrement + k[pos % kKeyBytes];
        const uint32_t draw = (state >> 16) % kModulus;

        const int partner = static_cast<int>(draw % static_cast<uint32_t>(pos + 1));
        const uint8_t tmp = t->p[pos];
        t->p[pos] = t->p[partner];
        t->p[partner] = tmp;

        // Positions above pos are all paired and 256 is even, so an unpaired
        // pos > 0 always finds an unpaired partner below it: r has no fixed point.
        if (!paired[pos] && pos > 0) {
            int q = static_cast<int>(draw % static_cast<uint32_t>(pos));
            while (paired[q]) {
                q = (q + 1) % pos;
            }
            t->r[pos] = static_cast<uint8_t>(q);
            t->r[q] = static_cast<uint8_t>(pos);
            paired[pos] = paired[q] = true;
        }
    }
    for (int pos = 0; pos < 256; ++pos) {
        t->i[t->p[pos]] = static_cast<uint8_t>(pos);
    }
    return true;
}

void ScrambleBytes(const ScrambleTables& t, const uint8_t* in, size_t len, uint8_t* out)
{
    for (size_t k = 0; k < len; ++k) {
        const uint8_t b = static_cast<uint8_t>(k);
        const uint8_t c = static_cast<uint8_t>(k >> 8);
        const uint8_t x = in[k];
        const uint8_t v = t.r[static_cast<uint8_t>(t.p[static_cast<uint8_t>(x + b)] + c)];
        out[k] = static_cast<uint8_t>(t.i[static_cast<uint8_t>(v - c)] - b);
    }
}

}  // namespace qvx
