// Test helper for string lists: the items as a vector to compare with.
#pragma once

#include <string>
#include <vector>

#include "core/szlist.h"

namespace qvxtest {

inline std::vector<std::string> ListItems(const TLIBSZLIST* l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l->nItem; ++i) {
        v.emplace_back(TLIBCSzListGet(l, i));
    }
    return v;
}

}  // namespace qvxtest
