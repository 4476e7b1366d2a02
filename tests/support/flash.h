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

// One entry of the RedBoot FIS directory, the fields the updater uses.
struct FisEntry {
    std::string name;
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t dataLength = 0;
};

// Little-endian words at a byte offset of flash contents, written here apart
// from the product's own helpers so that tests check its encoding.
uint32_t GetLe32(const std::string& bytes, size_t at);
void PutLe32(std::string& bytes, size_t at, uint32_t value);

// The entries of a FIS directory's bytes, up to the first erased entry.
std::vector<FisEntry> ParseFis(const std::string& directory);

class FlashChip {
public:
    // Whole-flash size and erase-block size of the profile's chip.
    static uint32_t Size();
    static uint32_t EraseSize();
    // The window of /dev/mtdN.
    static FlashWindow Window(int n);
    // The device that holds the FIS directory (7 on flash8, 5 on flash6), and
    // the directory as the flash holds it now.
    static int FisDevice();
    static std::vector<FisEntry> Fis();
    // The whole flash, with every partition file's changes folded in.
    static std::string Image();
    // Whether the erase block at a flash address is locked.
    static bool Locked(uint32_t address);
    // Puts bytes at a flash address as a test's setup (no lock, no NOR rule);
    // the partition files over them follow.
    static void Put(uint32_t address, const std::string& bytes);
    // What a reboot does to the chip: every window is set again from the FIS
    // directory on the flash, every erase block is locked.
    static void Reboot();
};

}  // namespace qvxtest
