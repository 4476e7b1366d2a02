#include <cstdio>

#include "core/err.h"
#include "storage/smart.h"

int64_t SmartAttribRawValueParse(char* szBuf, const unsigned char* pEntry)
{
    if (szBuf == nullptr || pEntry == nullptr) {
        TLIBC_LOG_ERR("Invalid input !");
        return -1;
    }
    const unsigned char* raw = pEntry + 5;
    // Temperatures keep the current reading in the first raw byte; the
    // others hold the lowest and highest seen.
    if (pEntry[0] == 190 || pEntry[0] == 194) {
        snprintf(szBuf, 21, "%d", raw[0]);
        return raw[0];
    }
    int64_t value = 0;
    for (int i = 5; i >= 0; --i) {
        value = value << 8 | raw[i];
    }
    snprintf(szBuf, 21, "%lld", static_cast<long long>(value));
    return value;
}
