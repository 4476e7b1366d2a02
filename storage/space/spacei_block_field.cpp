// The fields of a stored space block, one read or write each: fixed-width
// texts and 4-byte integers.
#include <cstring>

#include "core/err.h"
#include "qvx/io.h"
#include "storage/space_block.h"

int SPACEIBlockStrRead(int fd, char* szBuf, int len)
{
    if (szBuf == nullptr || len <= 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    size_t got = qvx::ReadFull(fd, szBuf, static_cast<size_t>(len));
    if (got != static_cast<size_t>(len)) {
        TLIBC_LOG_ERR("Failed to tenv-block string: ret = %d(total should be %d), errno=%m", static_cast<int>(got),
                      len);
        return -1;
    }
    // A disk may hold anything: the text ends inside its field.
    szBuf[len - 1] = '\0';
    return 0;
}

int SPACEIBlockStrWrite(int fd, const char* szText, int len)
{
    if (szText == nullptr || len <= 0 || len > 512) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The field is built apart so that a text shorter than the field (a name
    // from a list) is never read past its end.
    char field[512] = {};
    memcpy(field, szText, strnlen(szText, static_cast<size_t>(len) - 1));
    if (!qvx::WriteAll(fd, field, static_cast<size_t>(len))) {
        TLIBC_LOG_ERR("Failed to write string: ret = %d(total should be %d), errno=%m", -1, len);
        return -1;
    }
    return 0;
}

int SPACEIBlockIntRead(int fd, int version, int32_t* pValue, int size)
{
    if (pValue == nullptr || size != 4) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    unsigned char b[4];
    size_t got = qvx::ReadFull(fd, b, sizeof b);
    if (got != sizeof b) {
        TLIBC_LOG_ERR("Failed to tenv-block int: ret = %d(total should be %d), errno=%m", static_cast<int>(got), size);
        return -1;
    }
    uint32_t v;
    if (version == 1 && b[0] != 0) {
        v = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    } else {
        v = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
    *pValue = static_cast<int32_t>(v);
    return 0;
}

int SPACEIBlockIntWrite(int fd, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    if (!qvx::WriteAll(fd, b, sizeof b)) {
        TLIBC_LOG_ERR("Failed to write string: ret = %d(total should be %d), errno=%m", -1, 4);
        return -1;
    }
    return 0;
}
