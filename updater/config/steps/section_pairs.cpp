#include "section_pairs.h"

#include "core/conf.h"
#include "qvx/raii.h"

namespace qvx::updater {

int ReadSectionPairs(const char* file, const char* section, TLIBSZHASH** hash)
{
    int n = TLIBCFileGetSection(file, section, hash);
    if (n <= 0) {
        return n;
    }
    SzList keys(1024);
    if (!keys || TLIBCSzHashEnumKey(*hash, keys.addr()) < 0) {
        return -1;
    }
    // The list holds copies of the keys, so they outlive their removal.
    for (int i = 0; i < keys.get()->nItem; ++i) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        if (key[0] == '#' || key[0] == ';') {
            TLIBCSzHashRemoveKey(*hash, key);
        }
    }
    return (*hash)->nItem;
}

}  // namespace qvx::updater
