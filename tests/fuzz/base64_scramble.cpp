// Base64 decoding against a strict reference decoder, and the two scramblers
// (settings secrets and database values): scrambling twice gives the input back.
#include <optional>
#include <string>
#include <vector>

#include "bdb/bdb_internal.h"
#include "core/encoding.h"
#include "fuzz_input.h"

namespace {

// Maps one character of the standard Base64 alphabet to its 6-bit value and anything else to -1,
// so '=' is refused here and Reference handles padding itself.
int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// RFC 4648 without line breaks: groups of four, "=" only at the very end.
std::optional<std::string> Reference(std::string_view in)
{
    // Only whole groups of four decode; an empty text passes and decodes to an empty string.
    if (in.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t g = 0; g < in.size(); g += 4) {
        const bool last = g + 4 == in.size();
        int v[4];
        int pad = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in[g + i];
            // '=' is taken only in the final group at positions 2 or 3, and once padding starts
            // any later real character refuses the text, so "ab=c" fails while "ab==" gives one
            // byte.
            if (c == '=' && last && i >= 2) {
                ++pad;
                v[i] = 0;
            } else if (pad > 0 || (v[i] = Sextet(c)) < 0) {
                return std::nullopt;
            }
        }
        // The four sextets make 24 bits, cut into bytes by the casts: "TWE=" gives 19, 22, 4, 0, w
        // = 5071104, bytes 77 and 97, that is "Ma".
        const uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += static_cast<char>(w >> 16);
        if (pad < 2) {
            out += static_cast<char>(w >> 8);
        }
        if (pad < 1) {
            out += static_cast<char>(w);
        }
    }
    return out;
}

// The decoder gets room bytes of capacity in len. It must accept exactly when the reference
// decodes and the result fits, with the same bytes; too small a room must make it refuse.
void CheckDecode(std::string_view text, int room)
{
    std::vector<char> out(static_cast<size_t>(room) + 1);
    int len = room;
    const int ok = TENVEncodingBase64Decode(text.data(), text.size(), out.data(), &len);
    const std::optional<std::string> want = Reference(text);
    if (ok == 1 &&
        (!want || want->size() > static_cast<size_t>(room) || std::string(out.data(), size_t(len)) != *want)) {
        qvxfuzz::Fail("the decoder accepted what the reference refuses, or decoded it differently");
    }
    if (ok != 1 && want && want->size() <= static_cast<size_t>(room)) {
        qvxfuzz::Fail("the decoder refused a text the reference decodes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const int room = in.Byte();
    const std::string_view rest = in.Rest();

    CheckDecode(rest, room);
    // A room equal to the text's length always fits, since decoding yields at most three bytes per
    // four characters.
    CheckDecode(rest, static_cast<int>(rest.size()));

    // Encoding then decoding gives the bytes back.
    std::vector<char> enc(rest.size() / 3 * 4 + 8);
    // The buffer holds four characters per three bytes plus slack for padding and the NUL: 5 bytes
    // need 8 characters, and get 12.
    if (TENVEncodingBase64Encode(rest.data(), rest.size(), enc.data(), enc.size(), 0) != 1) {
        qvxfuzz::Fail("encoding failed");
    }
    std::vector<char> dec(rest.size() + 1);
    int decLen = static_cast<int>(dec.size());
    if (TENVEncodingBase64Decode(enc.data(), strlen(enc.data()), dec.data(), &decLen) != 1 ||
        std::string_view(dec.data(), size_t(decLen)) != rest) {
        qvxfuzz::Fail("decode(encode(x)) != x");
    }

    // Both scramblers are their own inverse.
    const int n = static_cast<int>(rest.size());
    std::vector<char> once(rest.size() + 1);
    std::vector<char> twice(rest.size() + 1);
    // cap carries the capacity in and the written length out, which must equal the input length.
    int cap = n;
    if (TENVBufCrypt(rest.data(), n, once.data(), &cap) != 0 || cap != n) {
        qvxfuzz::Fail("TENVBufCrypt failed");
    }
    cap = n;
    if (TENVBufCrypt(once.data(), n, twice.data(), &cap) != 0 || std::string_view(twice.data(), rest.size()) != rest) {
        qvxfuzz::Fail("TENVBufCrypt twice is not the identity");
    }
    if (TLIBIBdbDbtEncode(rest.data(), rest.size(), once.data(), rest.size()) != 0 ||
        TLIBIBdbDbtEncode(once.data(), rest.size(), twice.data(), rest.size()) != 0 ||
        std::string_view(twice.data(), rest.size()) != rest) {
        qvxfuzz::Fail("the database scrambler twice is not the identity");
    }

    // A settings secret: any text comes back through scrambled Base64.
    const std::string plain(rest.substr(0, rest.find('\0')));
    // Room for the Base64 of plain plus NUL: 4 characters need (6/3)*4+1 = 9.
    std::vector<char> secret((plain.size() + 2) / 3 * 4 + 1);
    std::vector<char> back(plain.size() + 4);
    if (TLIBCryptSzEncrypt(plain.c_str(), secret.data(), secret.size()) == nullptr ||
        TLIBCryptSzDecrypt(secret.data(), back.data(), back.size()) == nullptr || plain != back.data()) {
        qvxfuzz::Fail("a secret did not come back");
    }
    // Decrypting any text stays inside its buffers.
    std::vector<char> junk((plain.size() + 3) / 4 * 3 + 1);
    // The result is not checked; junk is sized to what plain would decode to as Base64, 5
    // characters giving (8/4)*3+1 = 7 bytes.
    TLIBCryptSzDecrypt(plain.c_str(), junk.data(), junk.size());
    return 0;
}
