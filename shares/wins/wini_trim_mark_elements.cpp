/*
 * Removes from a [global] hash each key that begins with ';' or '#', the commented lines the
 * section reader keeps; a null hash or a failed key list leaves it unchanged.
 */
#include <string>
#include <vector>

#include "core/szlist.h"
#include "qvx/raii.h"
#include "shares/win.h"

void WINITrimMarkElements(TLIBSZHASH* pHash)
{
    if (pHash == nullptr) {
        return;
    }
    qvx::SzList keys(512);
    if (!keys) {
        return;
    }
    int n = TLIBCSzHashEnumKey(pHash, keys.addr());
    for (int i = 0; i < n; i++) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        if (key != nullptr && (key[0] == ';' || key[0] == '#')) {
            TLIBCSzHashRemoveKey(pHash, key);
        }
    }
}
