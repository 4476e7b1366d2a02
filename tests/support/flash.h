// Test access to the simulated flash chip (sim/flash.md): the whole flash as
// one image, the windows of the partitions, and bytes put onto the flash
// without going through the kernel double (no lock, no record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

struct FlashWindow {
    uint32_t start = 0;
    uint32_t size = 0;
};

class FlashChip {
public:
    // Whole-flash size and erase-block size of the profile's chip.
    static uint32_t Size();
    static uint32_t EraseSize();
    // The window of /dev/mtdN.
    static FlashWindow Window(int n);
    // The whole flash, with every partition file's changes folded in.
    static std::string Image();
    // Whether the erase block at a flash address is locked.
    static bool Locked(uint32_t address);
    // Puts bytes at a flash address as a test's setup (no lock, no NOR rule);
    // the partition files over them follow.
    static void Put(uint32_t address, const std::string& bytes);
};

}  // namespace qvxtest
