#include "flash.h"

#include <stdexcept>

#include "../../sim/kdouble/flash_chip.h"

namespace qvxtest {

namespace {

// One operation on the chip, with the files folded in first.
struct Open {
    kdflash::Flash f;
    Open()
    {
        if (!f.Open() || !f.Sync()) {
            throw std::runtime_error("no simulated flash (profile without flash, or outside the sim?)");
        }
    }
    ~Open() { f.Flush(); }
};

}  // namespace

uint32_t FlashChip::Size() { return Open().f.chip.size; }

uint32_t FlashChip::EraseSize() { return Open().f.chip.erasesize; }

FlashWindow FlashChip::Window(int n)
{
    Open o;
    if (n < 0 || n >= kdflash::kMaxParts || !o.f.chip.part[n].present) {
        throw std::runtime_error("no partition /dev/mtd" + std::to_string(n));
    }
    return FlashWindow{o.f.chip.part[n].start, o.f.chip.part[n].size};
}

std::string FlashChip::Image()
{
    Open o;
    std::string bytes(o.f.chip.size, '\0');
    if (!o.f.ReadImage(0, bytes.data(), bytes.size())) {
        throw std::runtime_error("cannot read the flash image");
    }
    return bytes;
}

bool FlashChip::Locked(uint32_t address)
{
    Open o;
    return o.f.chip.Locked(address, 1);
}

void FlashChip::Put(uint32_t address, const std::string& bytes)
{
    Open o;
    if (uint64_t(address) + bytes.size() > o.f.chip.size || !o.f.WriteImage(address, bytes.data(), bytes.size())) {
        throw std::runtime_error("cannot put bytes onto the flash");
    }
}

}  // namespace qvxtest
