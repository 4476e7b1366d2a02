// Base64 and the string scrambler: pure functions, no appliance state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/err.h"

namespace {

// Returns the encoder's text up to its first NUL. The buffer is pre-filled with 'X' and has one
// extra guard byte, so any write at or past outSize shows up as a changed guard.
std::string Encode(const std::string& in, size_t outSize = 256, int stopAtNul = 0)
{
    std::vector<char> out(outSize + 1, 'X');  // one guard byte past outSize
    // The encoder reports 1 even when there is no room for a single group. Encode("foobar", 4)
    // still returns 1 and yields an empty text.
    EXPECT_EQ(1, TENVEncodingBase64Encode(in.data(), in.size(), out.data(), outSize, stopAtNul));
    EXPECT_EQ('X', out[outSize]);
    // strnlen is bounded by outSize, so an unterminated result gives at most outSize characters
    // and never reaches into the guard.
    return std::string(out.data(), strnlen(out.data(), outSize));
}

struct Decoded {
    int result;
    std::string bytes;
};

// n goes in as the capacity and comes back as the count of bytes written. It is read on failure
// too, so the cases can check how much was decoded before the decoder stopped.
Decoded Decode(const std::string& in, int capacity = 256)
{
    std::vector<char> out(capacity + 1, 'X');
    int n = capacity;
    const int rc = TENVEncodingBase64Decode(in.data(), in.size(), out.data(), &n);
    EXPECT_EQ('X', out[capacity]);
    return {rc, std::string(out.data(), n)};
}

// The output gets one byte more than the input, and all of it is offered as capacity. The call
// must report exactly the input length back and leave that spare byte at zero.
std::vector<unsigned char> Scramble(const std::vector<unsigned char>& in)
{
    static const unsigned char none = 0;
    std::vector<unsigned char> out(in.size() + 1);
    int cap = static_cast<int>(out.size());
    // An empty input passes &none instead of data(), which may be null, because TENVBufCrypt
    // returns -1 for a null source.
    EXPECT_EQ(0, TENVBufCrypt(in.empty() ? &none : in.data(), static_cast<int>(in.size()), out.data(), &cap));
    EXPECT_EQ(static_cast<int>(in.size()), cap);
    EXPECT_EQ(0, out.back());
    out.pop_back();
    return out;
}

}  // namespace

TEST(Base64, Rfc4648VectorsBothWays)
{
    // The cases cover a last group with one, two or three bytes. The binary one shows a leading
    // NUL is encoded when stopAtNul is 0: bits 00000000 11111111 11111110 split into 0, 15, 63,
    // 62, which is "A", "P", "/", "+".
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(text, Encode(plain)) << plain;
        EXPECT_EQ(text, TENVEncodingBase64EncodeBuf(plain.data(), plain.size()));
        const Decoded d = Decode(text);
        EXPECT_EQ(1, d.result) << text;
        EXPECT_EQ(plain, d.bytes) << text;
    }
}

TEST(Base64, EncodeStopsAtRoomOrNul)
{
    // Each group needs its four characters and the NUL.
    EXPECT_EQ("Zm9v", Encode("foobar", 8));
    // 8 bytes hold one group and its NUL but not a second group, which would need 4 + 4 + 1 = 9.
    EXPECT_EQ("Zm9vYmFy", Encode("foobar", 9));
    EXPECT_EQ("", Encode("foobar", 4));
    EXPECT_EQ("", Encode("foobar", 0));
    // With stopAtNul a group that starts with 0 ends the text; a NUL inside a
    // group is encoded with it.
    const std::string s("abc\0def", 7);
    // Groups are "abc", "\0de" and "f". The second group starts with 0, so with stopAtNul only
    // "YWJj" is written; without it the last single byte is padded with "==".
    EXPECT_EQ("YWJj", Encode(s, 64, 1));
    EXPECT_EQ("YWJjAGRlZg==", Encode(s, 64, 0));
    // The length 3 takes 'a', 'b' and the NUL as one group, so the NUL is encoded as "A" rather
    // than ending the text.
    EXPECT_STREQ("YWIA", TENVEncodingBase64EncodeSz("ab\0x", 3));
    EXPECT_STREQ("YWI=", TENVEncodingBase64EncodeSz("ab", 2));

    char out[8];
    // A null input or output makes the encoder return 0, and the static form returns nullptr.
    EXPECT_EQ(0, TENVEncodingBase64Encode(nullptr, 1, out, sizeof(out), 0));
    EXPECT_EQ(0, TENVEncodingBase64Encode("a", 1, nullptr, 8, 0));
    EXPECT_EQ(nullptr, TENVEncodingBase64EncodeStatic(nullptr, 1, 0));
}

TEST(Base64, StaticBufferDropsWhatDoesNotFit)
{
    // 3072 bytes hold 767 groups and the NUL: 2301 input bytes.
    const std::string big(3000, 'x');
    // The 3000 input bytes would need 4000 characters. The static buffer keeps only 767 groups and
    // still returns the text, so the cut shows only in its length.
    const std::string text = TENVEncodingBase64EncodeBuf(big.data(), big.size());
    EXPECT_EQ(767u * 4, text.size());
    const Decoded d = Decode(text, 4000);
    EXPECT_EQ(1, d.result);
    EXPECT_EQ(big.substr(0, 2301), d.bytes);
}

TEST(Base64, DecodeFailures)
{
    struct Case {
        const char* text;
        int capacity;
        const char* bytesSoFar;
    };
    // Bytes come out as soon as enough characters are in. "YW J" has already yielded 'a' when the
    // space is met, and a short buffer is filled up to its capacity before the call fails.
    const Case cases[] = {
        {"YWI", 16, "ab"},                                             // three characters left over
        {"Y", 16, ""},                                                 // one character
        {"YWJjY", 16, "abc"},                                          // a complete group and one more
        {"YQ==YQ==", 16, "a"},                                         // padding before the last group
        {"YWI=YWJj", 16, "ab"}, {"YW J", 16, "a"},                     // invalid character
        {"YWJ\n", 16, "ab"},                                           // no line breaks
        {"YQ=", 16, "a"},                                              // "=" third needs "=" fourth
        {"YQ=a", 16, "a"},      {"=QQQ", 16, ""},  {"Zm9v", 2, "fo"},  // out of room
        {"Zm9vYmFy", 3, "foo"},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.text, c.capacity);
        EXPECT_EQ(0, d.result) << c.text;
        EXPECT_EQ(std::string(c.bytesSoFar), d.bytes) << c.text;
    }
    // The NUL is the seventh character. "YWJj" gives "abc" and "YW" gives one more 'a' before the
    // NUL stops the decoder.
    const Decoded nul = Decode(std::string("YWJjYW\0j", 8));  // NUL is outside the alphabet
    EXPECT_EQ(0, nul.result);
    EXPECT_EQ("abca", nul.bytes);

    char out[4];
    int n = 4;
    // A null input, output or length pointer each makes the decoder return 0.
    EXPECT_EQ(0, TENVEncodingBase64Decode(nullptr, 4, out, &n));
    EXPECT_EQ(0, TENVEncodingBase64Decode("YWJj", 4, nullptr, &n));
    EXPECT_EQ(0, TENVEncodingBase64Decode("YWJj", 4, out, nullptr));
    // Exactly enough room succeeds.
    EXPECT_EQ(1, Decode("Zm9v", 3).result);
}

TEST(StringScrambler, InverseAcrossBlockBoundaries)
{
    // Positions mix in k mod 256 and (k div 256) mod 256: cross both wraps.
    for (size_t len : {0u, 1u, 13u, 255u, 256u, 257u, 65535u, 65536u, 65537u, 70000u}) {
        std::vector<unsigned char> plain(len);
        for (size_t k = 0; k < len; ++k) {
            // The k / 251 term keeps the pattern from repeating every 256 bytes, so a
            // position-keyed mix cannot cancel against it.
            plain[k] = static_cast<unsigned char>((k * 7 + k / 251) & 0xFF);
        }
        const auto scrambled = Scramble(plain);
        // One call both scrambles and unscrambles, so applying it twice must give back the input
        // at every length.
        EXPECT_EQ(plain, Scramble(scrambled)) << len;
        if (len > 0) {
            EXPECT_NE(plain, scrambled) << len;
        }
    }
    // The same byte value at different positions scrambles differently, and
    // a run of one value does not leave a repeating pattern with period 256.
    const std::vector<unsigned char> zeros(512, 0);
    const auto z = Scramble(zeros);
    EXPECT_NE(z[0], z[1]);
    EXPECT_FALSE(std::equal(z.begin(), z.begin() + 256, z.begin() + 256));
}

TEST(StringScrambler, GoldenVector)
{
    // Stored passwords depend on these exact bytes: changing the key material
    // makes every one of them unreadable.
    const std::string plain = "Secret#1 admin";
    const std::vector<unsigned char> scrambled = Scramble(std::vector<unsigned char>(plain.begin(), plain.end()));
    char hex[64] = {};
    for (size_t k = 0; k < scrambled.size(); ++k) {
        snprintf(hex + 2 * k, 3, "%02x", scrambled[k]);
    }
    // The 14 input bytes give 28 hex digits. snprintf with size 3 writes two digits and a NUL, and
    // each next write overwrites that NUL.
    EXPECT_STREQ("f496664f5932ec1404f627e446b2", hex);
    char text[64];
    ASSERT_NE(nullptr, TLIBCryptSzEncrypt(plain.c_str(), text, sizeof(text)));
    // The combined form is the scrambler followed by Base64. The same 14 bytes make 4 full groups
    // and a 2-byte group, so 20 characters end in one "=".
    EXPECT_STREQ("9JZmT1ky7BQE9ifkRrI=", text);
}

TEST(StringScrambler, ParameterAndRoomChecks)
{
    unsigned char out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int cap = 3;
    // A capacity below the input length is refused, and cap is left as it was.
    EXPECT_EQ(-1, TENVBufCrypt("abcd", 4, out, &cap));  // iLen is not enough
    EXPECT_EQ(3, cap);
    EXPECT_EQ(-1, TENVBufCrypt(nullptr, 4, out, &cap));
    EXPECT_EQ(-1, TENVBufCrypt("abcd", 4, nullptr, &cap));
    cap = 8;
    EXPECT_EQ(0, TENVBufEncrypt("abcd", 4, out, &cap));
    EXPECT_EQ(4, cap);
    EXPECT_EQ(0, out[4] | out[5] | out[6] | out[7]);  // zero-filled over the capacity
    unsigned char back[4];
    cap = 4;
    EXPECT_EQ(0, TENVBufDecrypt(out, 4, back, &cap));
    EXPECT_EQ(0, memcmp(back, "abcd", 4));

    char s[5];
    // There must be room for the text and its NUL: 5 characters do not fit in 5 bytes, but 4 do,
    // with s[4] set to 0.
    EXPECT_EQ(-1, TENVStrCrypt("abcde", s, 5));  // strlen must be below outSize
    EXPECT_EQ(0, TENVStrCrypt("abcd", s, 5));
    EXPECT_EQ(0, s[4]);
    EXPECT_EQ(-1, TENVStrCrypt(nullptr, s, 5));
}

TEST(StringScrambler, TextRoundTripsThroughBase64)
{
    const std::string texts[] = {
        "", "a", "pass word", "ünïcødé €", std::string(1000, 'q'), std::string(997, 'z') + "end"};
    for (const std::string& plain : texts) {
        // The buffer is exactly the size the encoder needs. For 1000 bytes that is (1000 + 2) / 3
        // * 4 + 1 = 1337, and the text must fill all of it but the NUL.
        std::vector<char> enc((plain.size() + 2) / 3 * 4 + 1);
        ASSERT_EQ(enc.data(), TLIBCryptSzEncrypt(plain.c_str(), enc.data(), enc.size()));
        EXPECT_EQ(enc.size() - 1, strlen(enc.data()));
        if (plain.size() > 3) {
            EXPECT_EQ(std::string::npos, std::string(enc.data()).find(plain.substr(0, 4)));
        }
        // The 'X' fill means std::string(dec.data()) only ends where the decoder wrote its own
        // NUL.
        std::vector<char> dec((strlen(enc.data()) + 3) / 4 * 3 + 1, 'X');
        ASSERT_EQ(dec.data(), TLIBCryptSzDecrypt(enc.data(), dec.data(), dec.size()));
        EXPECT_EQ(plain, std::string(dec.data()));
    }
}

TEST(StringScrambler, CombinedFormsFailWithTheirCodes)
{
    char out[64];
    // 10 characters need (10 + 2) / 3 * 4 + 1 = 17 bytes.
    EXPECT_NE(nullptr, TLIBCryptSzEncrypt("0123456789", out, 17));
    TLIBCErrSetCode(0);
    // One byte short of the 17 needed, so the call returns nullptr and leaves 0x0100.
    EXPECT_EQ(nullptr, TLIBCryptSzEncrypt("0123456789", out, 16));
    EXPECT_EQ(0x0100, TLIBCErrGet());

    struct Case {
        const char* text;
        size_t outSize;
        int code;
    };
    const Case decodes[] = {
        {"YWJj", 3, 0x0100},  // (4 + 3) / 4 * 3 + 1 = 4
        {"YWJ", 16, 0x4000},  // incomplete group
        {"YW J", 16, 0x4000},
        {"YQ==YQ==", 16, 0x4000},
    };
    for (const Case& c : decodes) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(nullptr, TLIBCryptSzDecrypt(c.text, out, c.outSize)) << c.text;
        EXPECT_EQ(c.code, TLIBCErrGet()) << c.text;
    }
    // The unary + turns each captureless lambda into a plain function pointer, so the initializer
    // list has a single element type.
    for (auto call : {+[](char* o) { return TLIBCryptSzEncrypt(nullptr, o, 64); },
                      +[](char*) { return TLIBCryptSzEncrypt("x", nullptr, 64); },
                      +[](char* o) { return TLIBCryptSzDecrypt(nullptr, o, 64); },
                      +[](char*) { return TLIBCryptSzDecrypt("YQ==", nullptr, 64); }}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(nullptr, call(out));
        // Each null input or output is refused with 0x0D00.
        EXPECT_EQ(0x0D00, TLIBCErrGet());
    }
}
