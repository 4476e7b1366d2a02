/*
 * Maps service protocols between bits and names, and checks protocol and port texts. The protocol
 * table fixes each row's bit and lowercase name, and callers walk rows 0 up to the count minus
 * one. Parse turns a comma-separated list into an OR of the bits, and PortStrCheck accepts a plain
 * decimal port below 65536.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

namespace {

struct Protocol {
    int bit;
    const char* name;
};
constexpr Protocol kProtocols[] = {{TENV_SERVICE_PROTO_TCP, "tcp"}, {TENV_SERVICE_PROTO_UDP, "udp"}};
constexpr int kProtocolCount = static_cast<int>(sizeof(kProtocols) / sizeof(kProtocols[0]));

}  // namespace

int TENVServiceProtocolCountGet(void) { return kProtocolCount; }

int TENVServiceProtocolBitGet(int row, int* pBit)
{
    TLIBC_CHECK_ARG(row >= 0 && row < kProtocolCount && pBit != nullptr, -1);
    *pBit = kProtocols[row].bit;
    return 0;
}

int TENVServiceProtocolNameGet(int row, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(row >= 0 && row < kProtocolCount && szBuf != nullptr, -1);
    size_t len = strlen(kProtocols[row].name);
    // len must stay below cbBuf to leave room for the ending zero, so "tcp" needs 4 bytes.
    if (cbBuf <= 0 || len >= static_cast<size_t>(cbBuf)) {
        TLIBC_ERR_SET(TENV_ERR_OUT_BUF_SMALL);
        SERVICE_LOG_ERRSTATE("input array too small");
        return -1;
    }
    memcpy(szBuf, kProtocols[row].name, len + 1);
    return 0;
}

int TENVServiceProtocolParse(const char* szText)
{
    if (szText == nullptr || szText[0] == '\0') {
        // A missing or empty text means both protocols.
        return TENV_SERVICE_PROTO_TCP | TENV_SERVICE_PROTO_UDP;
    }
    std::string copy(szText);
    if (TLIBCStrTrimSpace(copy.data(), nullptr) < 0) {
        return -1;
    }
    // Trimming in place can put the ending zero earlier; resize drops what lies behind it, so only
    // the trimmed text is lowercased.
    copy.resize(strlen(copy.c_str()));
    for (char& c : copy) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    int bits = 0;
    char* cursor = copy.data();
    // Case is ignored, so "UDP,TCP" gives both bits, and any other item fails the whole text.
    while (char* item = TLIBCStrSepNonEmpty(&cursor, ",")) {
        if (strcmp(item, "tcp") == 0) {
            bits |= TENV_SERVICE_PROTO_TCP;
        } else if (strcmp(item, "udp") == 0) {
            bits |= TENV_SERVICE_PROTO_UDP;
        } else {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            SERVICE_LOG_ERRSTATE("protocol format error (%s)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", tenverr=",
                                 szText);
            return -1;
        }
    }
    return bits;
}

int TENVServicePortStrCheck(const char* szText)
{
    if (szText == nullptr || szText[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return 0;
    }
    // The value is capped while it is read, so a long run of digits cannot
    // overflow into a small number.
    unsigned long value = 0;
    bool digits = true;
    for (const char* p = szText; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            digits = false;
            break;
        }
        // Digits past the cap are still checked but no longer added: "700000" stops at 70000 and
        // is refused.
        if (value < 65536) {
            value = value * 10 + static_cast<unsigned long>(*p - '0');
        }
    }
    // "0" passes; a sign, a space or any value above 65535 fails.
    if (!digits || value >= 65536) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        SERVICE_LOG_ERRSTATE("illegal ports number, port=%s, tenverr=", szText);
        return 0;
    }
    return 1;
}
