/*
 * Parses the "gpio" key of the pin file as hexadecimal into *pWord; returns 0, leaving *pWord
 * untouched, when the key is absent or has no hex digits.
 */
#include <cstdlib>

#include "core/conf.h"
#include "ebox_internal.h"

namespace qvx::ebox {

int GpioAnswerGet(EBOX_HANDLE* h, unsigned int* pWord)
{
    char text[EBOX_ID_MAX];
    if (TLIBCFileGetKeyValue(h->szGpioPath, "gpio", text, sizeof text, 0) <= 0) {
        return 0;
    }
    char* end = nullptr;
    unsigned long w = strtoul(text, &end, 16);
    if (end == text) {
        return 0;
    }
    *pWord = static_cast<unsigned int>(w);
    return 1;
}

}  // namespace qvx::ebox
