/*
 * Decides whether a block belongs to a space: the types must match, and then either the references
 * match or any RAID name in the block matches the UUID of any of the space's arrays.
 */
#include "dev_ident.h"
#include "storage/space.h"
#include "storage/space_block.h"

namespace storage_space {

bool BlockNamesSpace(const TENV_BLOCK* pBlock, const SPACE_INFO* pSpace)
{
    // A type mismatch rejects the block even when its reference or UUIDs match.
    if (static_cast<uint32_t>(pBlock->spaceType) != pSpace->type) {
        return false;
    }
    if (storage_ident::SameId(pBlock->szReference, pSpace->szReference)) {
        return true;
    }
    // A space on arrays: its block lists their UUIDs.
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        // The inner loop is skipped for an array without info or a block without a name list.
        for (int i = 0; node->pInfo != nullptr && pBlock->pRAIDNames != nullptr && i < pBlock->pRAIDNames->nItem; ++i) {
            if (storage_ident::SameId(TLIBCSzListGet(pBlock->pRAIDNames, i), node->pInfo->szUUID)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace storage_space
