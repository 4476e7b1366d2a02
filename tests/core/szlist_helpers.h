// Test helpers for string lists: an owner for a list whose address the
// growing functions replace, and the items as a vector to compare with.
#pragma once

#include <string>
#include <vector>

#include "core/szlist.h"

namespace qvxtest {

struct ListHolder {
    explicit ListHolder(TLIBSZLIST* l = TLIBCSzListAlloc(0)) : p(l) {}
    ~ListHolder() { TLIBCSzListFree(p); }
    ListHolder(const ListHolder&) = delete;
    ListHolder& operator=(const ListHolder&) = delete;
    TLIBSZLIST* p;
};

inline std::vector<std::string> ListItems(const TLIBSZLIST* l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l->nItem; ++i) {
        v.emplace_back(TLIBCSzListGet(l, i));
    }
    return v;
}

}  // namespace qvxtest
