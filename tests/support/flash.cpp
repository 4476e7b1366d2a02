/*
 * Reads and changes the simulated flash through kdflash::Flash, opening a fresh Open for each
 * public call so the partition files are folded in before the operation and flushed after it.
 * ParseFis decodes FIS directory bytes into entries; Fis reads them from the directory window, and
 * Reboot uses them to reset the partition windows before locking the whole chip.
 */
#include "flash.h"

#include <stdexcept>

#include "../../sim/kdouble/flash_chip.h"

namespace qvxtest {

namespace {

// One operation on the chip, with the files folded in first.
struct Open {
    // The constructor throws when the chip cannot be opened or synced; the destructor flushes, so
    // every FlashChip call is one complete open, sync and flush.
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

uint32_t GetLe32(const std::string& b, size_t at)
{
    // Bytes 78 56 34 12 at at give 0x12345678; at + 3 must lie inside b.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

void PutLe32(std::string& b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Low byte first; b must already hold at least at + 4 bytes.
        b[at + i] = char(value >> (8 * i));
    }
}

std::vector<FisEntry> ParseFis(const std::string& directory)
{
    std::vector<FisEntry> entries;
    // Entries are 256 bytes each: name in bytes 0..15, base at 16, size at 24, data length at 32.
    // Scanning stops at a first byte of 0xFF or when less than a whole entry is left.
    for (size_t at = 0; at + 256 <= directory.size() && uint8_t(directory[at]) != 0xFF; at += 256) {
        FisEntry e;
        // c_str() cuts the name at its first NUL, so trailing zero bytes of the 16 are dropped.
        e.name = directory.substr(at, 16).c_str();
        e.base = GetLe32(directory, at + 16);
        e.size = GetLe32(directory, at + 24);
        e.dataLength = GetLe32(directory, at + 32);
        entries.push_back(e);
    }
    return entries;
}

int FlashChip::FisDevice()
{
    // The temporary Open lives until the end of this statement, so the flush comes after the read.
    int n = Open().f.chip.fis;
    if (n < 0) {
        throw std::runtime_error("the flash has no FIS directory");
    }
    return n;
}

std::vector<FisEntry> FlashChip::Fis()
{
    FlashWindow w = Window(FisDevice());
    return ParseFis(Image().substr(w.start, w.size));
}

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
    // Widening to 64 bits keeps address plus length from wrapping near the top of the 32-bit
    // range.
    if (uint64_t(address) + bytes.size() > o.f.chip.size || !o.f.WriteImage(address, bytes.data(), bytes.size())) {
        throw std::runtime_error("cannot put bytes onto the flash");
    }
}

void FlashChip::Reboot()
{
    Open o;
    kdflash::Chip& chip = o.f.chip;
    const kdflash::Part& dir = chip.part[chip.fis];
    std::string bytes(dir.size, '\0');
    if (!o.f.ReadImage(dir.start, bytes.data(), bytes.size())) {
        throw std::runtime_error("cannot read the FIS directory");
    }
    // The directory lists the partitions in device order; an entry the kernel
    // could not map leaves its device as it was.
    std::vector<FisEntry> fis = ParseFis(bytes);
    for (int n = 0; n < kdflash::kMaxParts && size_t(n) < fis.size(); ++n) {
        const FisEntry& e = fis[size_t(n)];
        // Entry n sets device n only when it is nonzero, aligned to the erase size and inside the
        // chip: with 64 KiB blocks, base 0x20000 and size 0x10000 are taken, while base 0x21000 is
        // skipped.
        if (chip.part[n].present && e.size != 0 && e.base % chip.erasesize == 0 && e.size % chip.erasesize == 0 &&
            uint64_t(e.base) + e.size <= chip.size) {
            o.f.MoveWindow(n, e.base, e.size);
        }
    }
    // Every block is locked, and the double is told the locks changed.
    chip.SetLock(0, chip.size, true);
    o.f.LocksChanged();
}

}  // namespace qvxtest
