// A RedBoot FIS directory entry between its 256 bytes on the flash (or in a
// file that keeps a copy of the directory) and the updater's FIS_DIR_ENTRY:
// little-endian fields at fixed offsets, the bytes behind them carried as
// they are.
#pragma once

#include "updater/flash.h"

namespace qvx::flash {

void FisEntryDecode(const unsigned char raw[FIS_ENTRY_LEN], FIS_DIR_ENTRY* entry);
void FisEntryEncode(const FIS_DIR_ENTRY& entry, unsigned char raw[FIS_ENTRY_LEN]);

}  // namespace qvx::flash
