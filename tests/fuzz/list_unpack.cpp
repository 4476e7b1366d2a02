// A packed string list as read from a database file, unpacked and then used:
// every operation must stay inside the block, however the offsets point.
#include <string>
#include <vector>

#include "core/bdb.h"
#include "core/szlist.h"
#include "fuzz_input.h"
#include "qvx/raii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const uint8_t ops = in.Byte();
    const std::string_view block = in.Rest();
    qvx::SzList list(TLIBCListDBUnpack(block.data(), static_cast<int>(block.size())));
    if (!list) {
        return 0;
    }
    std::vector<std::string> items;
    for (int i = 0; i < list.get()->nItem; ++i) {
        items.emplace_back(TLIBCSzListGet(list.get(), i));
    }
    // Growing re-packs every string: none may change or spill.
    const std::string big(static_cast<size_t>(ops) * 8 + 1, 'g');
    if (TLIBCSzListInsert(list.addr(), 0, big.c_str()) < 0) {
        return 0;
    }
    const bool sorted = list.get()->sortMode == 0x1 || list.get()->sortMode == 0x10;
    if (!sorted) {
        items.insert(items.begin(), big);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] != TLIBCSzListGet(list.get(), static_cast<int>(i))) {
                qvxfuzz::Fail("an item changed when the list grew");
            }
        }
    }
    TLIBCSzListFind(list.get(), "g");
    TLIBCSzListCaseFind(list.get(), "G");
    if (ops & 1) {
        TLIBCSzListRemoveFirst(list.get());
    }
    if (ops & 2) {
        TLIBCSzListRemoveLast(list.get());
    }
    if (ops & 4) {
        TLIBCSzListSort(list.get(), (ops & 8) ? 0x10 : 0x1);
    }
    qvx::SzList copy(TLIBCSzListOr(list.addr(), list.get(), 0x1000));
    TLIBCSzListOr(list.addr(), copy.get(), 0);
    TLIBCSzListInsert(list.addr(), ops % 17, "tail");
    return 0;
}
