/*
 * Encodes bytes as padded base64 into a zero-filled buffer. A too-small buffer stops the output at
 * the last whole group, and the function still returns 1. The static forms encode into one shared
 * buffer that every call overwrites.
 */
#include <cstdint>
#include <cstring>

#include "core/encoding.h"

static char TLIBIBase64Char(unsigned sixBits)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The mask keeps only the low six bits, so callers can pass shifted values unmasked.
    return kAlphabet[sixBits & 0x3F];
}

int TENVEncodingBase64Encode(const void* in, size_t len, char* out, size_t outSize, int stopAtNul)
{
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    memset(out, 0, outSize);
    const auto* src = static_cast<const uint8_t*>(in);
    size_t w = 0;
    for (size_t r = 0; r < len; r += 3) {
        // Only the first byte of each group is tested, so a NUL in its second or third byte is
        // still encoded.
        if (stopAtNul && src[r] == 0) {
            break;
        }
        // Four characters and the terminating NUL must fit.
        if (outSize < 5 || w > outSize - 5) {
            break;
        }
        const size_t n = len - r < 3 ? len - r : 3;
        const unsigned b0 = src[r];
        const unsigned b1 = n > 1 ? src[r + 1] : 0;
        const unsigned b2 = n > 2 ? src[r + 2] : 0;
        out[w++] = TLIBIBase64Char(b0 >> 2);
        out[w++] = TLIBIBase64Char((b0 << 4) | (b1 >> 4));
        // A short last group is padded: one byte gives two "=", two bytes give one.
        out[w++] = n > 1 ? TLIBIBase64Char((b1 << 2) | (b2 >> 6)) : '=';
        out[w++] = n > 2 ? TLIBIBase64Char(b2) : '=';
    }
    return 1;
}

char* TENVEncodingBase64EncodeStatic(const void* in, size_t len, int stopAtNul)
{
    // With 3072 bytes, at most 767 groups fit: 2301 input bytes become 3068 characters.
    static char s_buf[3072];
    if (in == nullptr) {
        return nullptr;
    }
    TENVEncodingBase64Encode(in, len, s_buf, sizeof(s_buf), stopAtNul);
    return s_buf;
}

char* TENVEncodingBase64EncodeSz(const char* in, size_t len) { return TENVEncodingBase64EncodeStatic(in, len, 1); }

char* TENVEncodingBase64EncodeBuf(const void* in, size_t len) { return TENVEncodingBase64EncodeStatic(in, len, 0); }
