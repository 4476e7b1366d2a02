// Lays out the simulated flash of a profile: the whole-flash image, the
// partition windows, a RedBoot-style FIS directory with an entry for every
// partition (the directory's own included), plausible contents in every
// partition, every erase block locked, and the files /dev/mtdN.
//
//   qvx-flash init flash8|flash6    (run by sim/setup.d/30-flash.sh)
//   qvx-flash sync                  folds the partition files into the image
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../kdouble/flash_chip.h"

namespace {

struct Layout {
    const char* name;
    uint32_t start;
    uint32_t size;
    uint32_t memBase;
    uint32_t entry;
    uint32_t dataLen;
};

// Eight partitions in 16 MiB.
const Layout kFlash8[] = {
    {"RedBoot", 0x000000, 0x080000, 0x00000000, 0x00000000, 0x0004A000},
    {"zImage", 0x080000, 0x200000, 0x00008000, 0x00008000, 0x0018A3C4},
    {"rd.gz", 0x280000, 0x900000, 0x00800000, 0x00800000, 0x0063F10B},
    {"AllLib.tgz", 0xB80000, 0x400000, 0x00000000, 0x00000000, 0x00351A60},
    {"vendor", 0xF80000, 0x010000, 0x00000000, 0x00000000, 0x00004000},
    {"tenvcfg", 0xF90000, 0x050000, 0x00000000, 0x00000000, 0x00020000},
    {"RedBoot Config", 0xFE0000, 0x010000, 0x00000000, 0x00000000, 0x00001000},
    {"FIS Directory", 0xFF0000, 0x010000, 0x00000000, 0x00000000, 0x00010000},
};

// Six partitions (junior) in 8 MiB.
const Layout kFlash6[] = {
    {"RedBoot", 0x000000, 0x080000, 0x00000000, 0x00000000, 0x00048800},
    {"zImage", 0x080000, 0x200000, 0x00008000, 0x00008000, 0x0017F2A8},
    {"rd.gz", 0x280000, 0x540000, 0x00800000, 0x00800000, 0x003C0E51},
    {"vendor", 0x7C0000, 0x020000, 0x00000000, 0x00000000, 0x00004000},
    {"RedBoot Config", 0x7E0000, 0x010000, 0x00000000, 0x00000000, 0x00001000},
    {"FIS Directory", 0x7F0000, 0x010000, 0x00000000, 0x00000000, 0x00010000},
};

// Contents that look like an image: a text header, then bytes that do not
// repeat (a different stream per partition).
std::vector<unsigned char> Contents(const Layout& l)
{
    std::vector<unsigned char> data(l.dataLen);
    std::string head = std::string("QVX sim ") + l.name + " image\n";
    uint32_t x = 2166136261u;
    for (const char* p = l.name; *p != '\0'; ++p) {
        x = (x ^ uint8_t(*p)) * 16777619u;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = i < head.size() ? uint8_t(head[i]) : uint8_t(x);
    }
    return data;
}

int Init(const char* profile)
{
    const Layout* parts;
    size_t count;
    uint32_t size;
    if (strcmp(profile, "flash8") == 0) {
        parts = kFlash8;
        count = sizeof kFlash8 / sizeof kFlash8[0];
        size = 0x1000000;
    } else if (strcmp(profile, "flash6") == 0) {
        parts = kFlash6;
        count = sizeof kFlash6 / sizeof kFlash6[0];
        size = 0x800000;
    } else {
        fprintf(stderr, "qvx-flash: no flash on profile %s\n", profile);
        return 2;
    }
    kdflash::Chip chip;
    chip.size = size;
    chip.erasesize = 0x10000;  // 64 KiB erase blocks on both
    chip.fis = int(count) - 1;
    for (size_t i = 0; i < count; ++i) {
        chip.part[i].present = true;
        chip.part[i].start = parts[i].start;
        chip.part[i].size = parts[i].size;
    }
    kdflash::Flash f;
    if (!f.Create(chip)) {
        perror("qvx-flash: cannot make the flash state");
        return 1;
    }
    std::vector<unsigned char> dir;
    for (size_t i = 0; i < count; ++i) {
        const Layout& l = parts[i];
        unsigned char e[256] = {};
        strncpy(reinterpret_cast<char*>(e), l.name, 16);
        kd_put_le32(e + 16, l.start);
        kd_put_le32(e + 20, l.memBase);
        kd_put_le32(e + 24, l.size);
        kd_put_le32(e + 28, l.entry);
        kd_put_le32(e + 32, l.dataLen);
        if (i + 1 < count) {
            std::vector<unsigned char> data = Contents(l);
            uint32_t sum = 0;
            for (unsigned char b : data) {
                sum += b;
            }
            kd_put_le32(e + 40, sum);  // RedBoot's file_cksum
            if (!f.WriteImage(l.start, data.data(), data.size())) {
                perror("qvx-flash: cannot write the image");
                return 1;
            }
        }
        dir.insert(dir.end(), e, e + sizeof e);
    }
    if (!f.WriteImage(parts[count - 1].start, dir.data(), dir.size()) || !f.Flush()) {
        perror("qvx-flash: cannot write the flash");
        return 1;
    }
    return 0;
}

int Sync()
{
    kdflash::Flash f;
    if (!f.Open()) {
        fprintf(stderr, "qvx-flash: this appliance has no flash\n");
        return 1;
    }
    return f.Sync() && f.Flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "init") == 0) {
        return Init(argv[2]);
    }
    if (argc == 2 && strcmp(argv[1], "sync") == 0) {
        return Sync();
    }
    fprintf(stderr, "usage: qvx-flash init flash8|flash6 | qvx-flash sync\n");
    return 2;
}
