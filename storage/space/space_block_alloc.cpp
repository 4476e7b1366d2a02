// The in-memory space block: made, emptied and released here.
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "storage/space_block.h"

// Allocates a zero-filled block and its RAID name list (initial size TENV_BLOCK_NAMES_INIT); on
// either failure it returns nullptr with nothing left allocated.
TENV_BLOCK* TENVSpaceBlockAlloc()
{
    auto* block = static_cast<TENV_BLOCK*>(calloc(1, sizeof(TENV_BLOCK)));
    if (block == nullptr) {
        TLIBC_LOG_ERR("failed to alloc TENV_BLOCK, errno=%m");
        return nullptr;
    }
    block->pRAIDNames = TLIBCSzListAlloc(TENV_BLOCK_NAMES_INIT);
    if (block->pRAIDNames == nullptr) {
        TLIBC_LOG_ERR("failed to alloc TENV_BLOCK, errno=%m");
        // The block is freed here so a failed name-list allocation leaks nothing.
        free(block);
        return nullptr;
    }
    return block;
}

void TENVSpaceBlockFree(TENV_BLOCK* pBlock)
{
    if (pBlock == nullptr) {
        return;
    }
    TLIBCSzListFree(pBlock->pRAIDNames);
    free(pBlock);
}

void TENVSpaceBlockReset(TENV_BLOCK* pBlock)
{
    if (pBlock == nullptr) {
        return;
    }
    // The name list is saved before the memset so that zeroing the block does not lose it; the
    // list is handed to TLIBCSzListRemoveAll, and the block keeps what that returns.
    TLIBSZLIST* names = pBlock->pRAIDNames;
    memset(pBlock, 0, sizeof(*pBlock));
    pBlock->version = TENV_BLOCK_VERSION;
    pBlock->pRAIDNames = names != nullptr ? TLIBCSzListRemoveAll(names) : nullptr;
}
