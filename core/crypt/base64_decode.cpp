/*
 * Decodes base64 text into a caller's buffer whose size comes in through outLen and whose used
 * length goes back out through it. The input is read in groups of four, and "=" is only accepted
 * in the final group.
 */
#include <array>
#include <cstdint>

#include "core/encoding.h"

// Every byte outside the alphabet is negative, "=" included.
static constexpr std::array<int8_t, 256> kDecode = [] {
    // Every byte starts at -1, and only the 64 alphabet characters get their sextet value.
    std::array<int8_t, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return t;
}();

static bool TLIBIBase64CharIsValid(char c) { return kDecode[static_cast<uint8_t>(c)] >= 0; }

static unsigned Sextet(char c) { return static_cast<unsigned>(kDecode[static_cast<uint8_t>(c)]); }

int TENVEncodingBase64Decode(const char* in, size_t n, void* out, int* outLen)
{
    if (in == nullptr || out == nullptr || outLen == nullptr) {
        return 0;
    }
    auto* dst = static_cast<uint8_t*>(out);
    // cap is the room in out; a byte beyond it fails the whole decode.
    const int cap = *outLen;
    int w = 0;
    size_t r = 0;
    bool ended = false;  // "=" closed the text
    auto put = [&](unsigned v) {
        if (w >= cap) {
            return false;
        }
        dst[w++] = static_cast<uint8_t>(v);
        return true;
    };
    auto fail = [&] {
        *outLen = w;
        return 0;
    };

    // A tail of one character yields no byte and ends the loop.
    while (!ended && n - r >= 2) {
        const bool last = n - r <= 4;
        const size_t avail = n - r < 4 ? n - r : 4;
        const char* g = in + r;
        if (!TLIBIBase64CharIsValid(g[0]) || !TLIBIBase64CharIsValid(g[1])) {
            return fail();
        }
        // For example, "QQ==" gives sextets 16 and 16, and (16<<2)|(16>>4) is 65, the byte 'A'.
        if (!put((Sextet(g[0]) << 2) | (Sextet(g[1]) >> 4))) {
            return fail();
        }
        if (avail >= 3) {
            if (g[2] == '=') {
                // Padding in the third place must also fill the fourth, and only in the last
                // group.
                if (!last || avail < 4 || g[3] != '=') {
                    return fail();
                }
                ended = true;
            } else {
                if (!TLIBIBase64CharIsValid(g[2]) || !put((Sextet(g[1]) << 4) | (Sextet(g[2]) >> 2))) {
                    return fail();
                }
                if (avail >= 4) {
                    if (g[3] == '=') {
                        if (!last) {
                            return fail();
                        }
                        ended = true;
                    } else if (!TLIBIBase64CharIsValid(g[3]) || !put((Sextet(g[2]) << 6) | Sextet(g[3]))) {
                        return fail();
                    }
                }
            }
        }
        // The last group may be shorter than four. Unpadded "QQ" still writes its byte, but it
        // returns 0 because 2 is not a multiple of 4.
        r += avail;
    }
    *outLen = w;
    // A leftover of one to three characters is not a complete group.
    return (r == n && n % 4 == 0) ? 1 : 0;
}
