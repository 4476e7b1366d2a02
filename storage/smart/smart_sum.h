// The checksum of a 512-byte S.M.A.R.T. or identify block.
#pragma once

#include "storage/smart.h"

inline bool SmartBlockSumsToZero(const unsigned char* pBlock)
{
    unsigned char sum = 0;
    for (int i = 0; i < SMART_BLOCK_SIZE; ++i) {
        sum = static_cast<unsigned char>(sum + pBlock[i]);
    }
    return sum == 0;
}
