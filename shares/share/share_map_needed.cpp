#include "shares/share.h"
#include "storage/bios.h"

// A positive name class with any of the bits 0x18 needs a map entry; otherwise only a 1 from
// TENVEBoxIsSupported does. The class is passed back through pClass when it is given.
int TENVShareMapNeeded(const char* szName, int* pClass)
{
    const int cls = SHAREINameClassGet(szName);
    if (pClass != nullptr) {
        *pClass = cls;
    }
    if (cls > 0 && (cls & 0x18) != 0) {
        return 1;
    }
    return TENVEBoxIsSupported() == 1 ? 1 : 0;
}
